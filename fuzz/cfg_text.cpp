// The readable text format of `obr cfg`: any text either fails with line errors or parses into
// a configuration whose formatted source reads back as the same configuration; and any bytes, as
// the value of an item, format into a line that reads back as those bytes (what `obr cfg show`
// prints for a file must be a valid source for `obr cfg new`).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cfg_text.h"

namespace {

using namespace obr::cfgtext;

void Require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Config config;
  std::vector<LineError> errors;
  if (ParseSource(text, config, errors)) {
    Require(errors.empty());
    Check(config);
    const std::string source = FormatSource(config);
    Config back;
    Require(ParseSource(source, back, errors) && back == config);
    std::vector<obr::u8> block;
    if (EncodeBlock(config.items, block)) {
      std::vector<Item> items;
      Require(DecodeBlock(block.data(), block.size(), items) && items == config.items);
    }
  } else {
    Require(!errors.empty());
  }

  // The input as the value of items of every kind, in the block and as the plain item.
  if (size <= 0xFFFF) {
    for (obr::u16 id : {0x0000, 0x0008, 0x0010, 0x8004, 0x8007, 0x1234, 0xABCD}) {
      Config one;
      one.items.push_back({id, std::vector<obr::u8>(data, data + size)});
      if (id & kWideBit) {
        one.hasPlain = true;
        one.plain = one.items[0];
      }
      Config back;
      Require(ParseSource(FormatSource(one), back, errors) && back == one);
      Check(one);
    }
  }
  return 0;
}
