// The keyboard's keys, their placement by the random source, the geometry and the hit test, and
// the uniformity of the shuffle with the system's CSPRNG.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "uimodel/soft_keyboard.h"

namespace obr::uimodel {
namespace {

// Answers a fixed script of picks, then fails.
class ScriptedRandom final : public RandomSource {
 public:
  explicit ScriptedRandom(std::vector<u32> picks) : picks_(std::move(picks)) {}
  bool Below(u32 n, u32* out) override {
    if (next_ >= picks_.size()) return false;
    *out = picks_[next_++] % n;
    return true;
  }

 private:
  std::vector<u32> picks_;
  std::size_t next_ = 0;
};

std::vector<u32> Picks(std::size_t count, u32 value) { return std::vector<u32>(count, value); }

TEST(ShuffleSoftKeyboard, PlacementFollowsTheSourceExactly) {
  // First picks 0 (the lowest unused) for every draw: the plain order.
  SoftKey keys[kKeyCount] = {};
  ScriptedRandom lowest(Picks(47, 0));
  ASSERT_TRUE(ShuffleSoftKeyboard(keys, lowest));
  for (u32 d = 0; d < 10; ++d) EXPECT_EQ(keys[d].code, '0' + d);
  EXPECT_EQ(keys[kSlotFirstPunct].normal, ',');
  EXPECT_EQ(keys[kSlotFirstLetter].code, 'A');

  // The last unused each time: the reverse order; a mixed script picks among what is left.
  std::vector<u32> script;
  for (u32 n = 10; n > 0; --n) script.push_back(n - 1);
  for (u32 n = 11; n > 0; --n) script.push_back(n - 1);
  std::vector<u32> letters = {2, 0, 0};  // 'C', then 'A', then 'B'
  for (u32 i = 3; i < 26; ++i) letters.push_back(0);
  script.insert(script.end(), letters.begin(), letters.end());
  ScriptedRandom scripted(script);
  ASSERT_TRUE(ShuffleSoftKeyboard(keys, scripted));
  for (u32 d = 0; d < 10; ++d) EXPECT_EQ(keys[d].code, '9' - d);
  EXPECT_EQ(keys[kSlotFirstPunct].normal, '=');
  EXPECT_EQ(keys[kSlotFirstPunct].shifted, '+');
  EXPECT_EQ(keys[kSlotFirstPunct + 10].normal, ',');
  EXPECT_EQ(keys[kSlotFirstLetter].code, 'C');
  EXPECT_EQ(keys[kSlotFirstLetter + 1].code, 'A');
  EXPECT_EQ(keys[kSlotFirstLetter + 2].code, 'B');
  EXPECT_EQ(keys[kSlotFirstLetter + 3].code, 'D');
}

TEST(ShuffleSoftKeyboard, FixedKeysAndEveryPrintableCharacterButTheBlank) {
  SoftKey keys[kKeyCount] = {};
  SystemRandomSource random;
  ASSERT_TRUE(ShuffleSoftKeyboard(keys, random));
  EXPECT_EQ(keys[kSlotBackspace].code, 8);
  EXPECT_EQ(keys[kSlotBackspace].bitmap, 142u);
  EXPECT_EQ(keys[kSlotCapsLock].code, 20);
  EXPECT_EQ(keys[kSlotCapsLock].altBitmap, 138u);
  EXPECT_EQ(keys[kSlotShift].code, 16);
  EXPECT_EQ(keys[kSlotShift].altBitmap, 137u);
  for (u32 ch = 33; ch < 127; ++ch) EXPECT_GE(FindSoftKey(keys, ch), 0) << char(ch);
  EXPECT_LT(FindSoftKey(keys, ' '), 0);
  const int one = FindSoftKey(keys, '1');
  EXPECT_EQ(keys[one].shifted, '!');
  EXPECT_EQ(keys[one].bitmap, 126u);
  const int grave = FindSoftKey(keys, '`');
  EXPECT_EQ(keys[grave].shifted, '~');
  EXPECT_EQ(keys[grave].bitmap, 141u);
  const int q = FindSoftKey(keys, 'q');
  EXPECT_EQ(keys[q].code, 'Q');
  EXPECT_EQ(keys[q].bitmap, 0u);
}

TEST(ShuffleSoftKeyboard, AFailingSourceIsReported) {
  SoftKey keys[kKeyCount] = {};
  ScriptedRandom shortScript(Picks(5, 1));
  EXPECT_FALSE(ShuffleSoftKeyboard(keys, shortScript));
  for (u32 d = 0; d < 10; ++d) EXPECT_EQ(keys[d].code, '0' + d);
}

// The upper critical value of a chi-square statistic with `df` degrees of freedom at a one-sided
// normal quantile z (Wilson-Hilferty); z = 5 is a false-alarm rate of about 3e-7.
double ChiSquareLimit(double df, double z = 5.0) {
  const double a = 2.0 / (9.0 * df);
  return df * std::pow(1.0 - a + z * std::sqrt(a), 3.0);
}

// Pearson's statistic of a k x k table of counts against equal expectation.
double ChiSquare(const std::vector<u32>& counts, double expected) {
  double chi = 0;
  for (u32 c : counts) chi += (c - expected) * (c - expected) / expected;
  return chi;
}

TEST(ShuffleSoftKeyboard, SystemSourceIsUniformAndRunsAreIndependent) {
  constexpr u32 kRuns = 6000;
  SystemRandomSource random;
  // key-in-slot tables for the three groups, and (slot 0 of one run, slot 0 of the next)
  std::vector<u32> digits(100), punct(121), letters(676), pairs(100);
  SoftKey keys[kKeyCount] = {};
  int previous = -1;
  for (u32 run = 0; run < kRuns; ++run) {
    ASSERT_TRUE(ShuffleSoftKeyboard(keys, random));
    for (u32 s = 0; s < 10; ++s) ++digits[s * 10 + (keys[s].code - '0')];
    for (u32 s = 0; s < 11; ++s) {
      const char* p = std::strchr(kPunctNormal, keys[kSlotFirstPunct + s].normal);
      ++punct[s * 11 + static_cast<u32>(p - kPunctNormal)];
    }
    for (u32 s = 0; s < 26; ++s) ++letters[s * 26 + (keys[kSlotFirstLetter + s].code - 'A')];
    const int first = keys[0].code - '0';
    if (previous >= 0 && run % 2 == 1) ++pairs[static_cast<u32>(previous * 10 + first)];
    previous = first;
  }
  // The rows and columns of a placement table each sum to the number of runs, so (k-1)^2
  // degrees of freedom remain; the limits take k*k - 1, which only lowers the false-alarm rate.
  EXPECT_LT(ChiSquare(digits, kRuns / 10.0), ChiSquareLimit(99));
  EXPECT_LT(ChiSquare(punct, kRuns / 11.0), ChiSquareLimit(120));
  EXPECT_LT(ChiSquare(letters, kRuns / 26.0), ChiSquareLimit(675));
  EXPECT_LT(ChiSquare(pairs, kRuns / 2 / 100.0), ChiSquareLimit(99));
}

TEST(ShuffleSoftKeyboard, TheLimitRejectsTheNaiveSwapShuffle) {
  // The check has to catch a plausible fault: swapping each slot with any slot (not only the
  // unused ones) favours some placements by a fifth and more.
  constexpr u32 kRuns = 6000;
  SystemRandomSource random;
  std::vector<u32> digits(100);
  for (u32 run = 0; run < kRuns; ++run) {
    u32 order[10];
    for (u32 i = 0; i < 10; ++i) order[i] = i;
    for (u32 i = 0; i < 10; ++i) {
      u32 j = 0;
      ASSERT_TRUE(random.Below(10, &j));
      std::swap(order[i], order[j]);
    }
    for (u32 s = 0; s < 10; ++s) ++digits[s * 10 + order[s]];
  }
  EXPECT_GT(ChiSquare(digits, kRuns / 10.0), ChiSquareLimit(99));
}

class Layout : public ::testing::Test {
 protected:
  void SetUp() override {
    SystemRandomSource random;
    ASSERT_TRUE(ShuffleSoftKeyboard(keys_, random));
    keys_[5].highlight = 1;
    LayoutSoftKeyboard({kL, kT, kL + 322, kT + 100}, keys_);
  }
  static constexpr i32 kL = 10, kT = 200;
  SoftKey keys_[kKeyCount] = {};
};

TEST_F(Layout, RowsAndWidths) {
  auto expectRect = [&](std::size_t slot, i32 l, i32 t, i32 r, i32 b) {
    EXPECT_EQ(keys_[slot].rc.left, kL + l) << slot;
    EXPECT_EQ(keys_[slot].rc.top, kT + t) << slot;
    EXPECT_EQ(keys_[slot].rc.right, kL + r) << slot;
    EXPECT_EQ(keys_[slot].rc.bottom, kT + b) << slot;
  };
  expectRect(0, 2, 2, 26, 26);
  expectRect(9, 218, 2, 242, 26);
  expectRect(kSlotBackspace, 242, 2, 278, 26);
  expectRect(kSlotCapsLock, 278, 2, 314, 26);
  expectRect(kSlotFirstPunct, 2, 26, 26, 50);
  expectRect(kSlotShift, 266, 26, 314, 50);
  expectRect(kSlotFirstLetter, 2, 50, 26, 74);
  expectRect(36, 290, 50, 314, 74);
  expectRect(37, 2, 74, 26, 98);
  expectRect(49, 290, 74, 314, 98);
  for (const SoftKey& k : keys_) EXPECT_EQ(k.highlight, 0);
}

TEST_F(Layout, SharedBordersBelongToTheLeftKeyAndTheUpperRow) {
  EXPECT_EQ(HitTestSoftKeyboard(keys_, kL + 26, kT + 10), 0);
  EXPECT_EQ(HitTestSoftKeyboard(keys_, kL + 27, kT + 10), 1);
  EXPECT_EQ(HitTestSoftKeyboard(keys_, kL + 278, kT + 10), static_cast<int>(kSlotBackspace));
  EXPECT_EQ(HitTestSoftKeyboard(keys_, kL + 279, kT + 10), static_cast<int>(kSlotCapsLock));
  EXPECT_EQ(HitTestSoftKeyboard(keys_, kL + 10, kT + 26), 0);
  EXPECT_EQ(HitTestSoftKeyboard(keys_, kL + 10, kT + 27), static_cast<int>(kSlotFirstPunct));
  EXPECT_EQ(HitTestSoftKeyboard(keys_, kL + 2, kT + 98), 37);
  EXPECT_EQ(HitTestSoftKeyboard(keys_, kL + 1, kT + 10), -1);    // left of the first key
  EXPECT_EQ(HitTestSoftKeyboard(keys_, kL + 315, kT + 60), -1);  // right of row 2
  EXPECT_EQ(HitTestSoftKeyboard(keys_, kL + 10, kT + 99), -1);   // below the last row
}

TEST(KeyUpCharacter, KeypadAndPendingPunctuation) {
  const u32 cases[][2] = {{96, '0'}, {105, '9'}, {106, '*'}, {107, '='}, {109, '-'},
                          {110, '.'}, {111, '/'}, {190, '.'}, {191, '~'}, {'A', 'A'}};
  for (const auto& c : cases) EXPECT_EQ(KeyUpCharacter(c[0]), c[1]) << c[0];
}

TEST(PlanKeyboardShow, ANarrowDialogGrowsAndItsEditsMove) {
  const KeyboardShowPlan narrow = PlanKeyboardShow({100, 100, 301, 250});  // 201 wide
  EXPECT_EQ(narrow.window.right - narrow.window.left, 326);
  EXPECT_EQ(narrow.editShift, 62);
  EXPECT_EQ(narrow.keyboard.left, 110);
  EXPECT_EQ(narrow.keyboard.right, 426);
  EXPECT_EQ(narrow.keyboard.top, 255);
  EXPECT_EQ(narrow.keyboard.bottom, 355);
  EXPECT_EQ(narrow.window.bottom, 365);
  const KeyboardShowPlan wide = PlanKeyboardShow({0, 0, 400, 100});
  EXPECT_EQ(wide.editShift, 0);
  EXPECT_EQ(wide.window.right, 400);
  EXPECT_EQ(wide.keyboard.left, 42);
  EXPECT_EQ(wide.keyboard.right, 364);
}

}  // namespace
}  // namespace obr::uimodel
