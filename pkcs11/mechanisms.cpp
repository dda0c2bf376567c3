// Not offered: CKM_ECDSA on SM2 keys (an ECDSA verifier rejects an SM2 signature) and
// CKM_RSA_X_509 (the main table has no raw private-key operation).
#include "mechanisms.h"

namespace obr::p11 {
namespace {

// Each row ORs this in, so every mechanism listed is reported as done by the device.
constexpr CK_FLAGS kHw = CKF_HW;
// Key sizes are in bits for the RSA, EC and SM2 rows and in bytes for SM4 (16, a 128-bit key).
// Digests take no key and carry 0.
constexpr MechanismRow kRows[] = {
    {CKM_RSA_PKCS_KEY_PAIR_GEN, 1024, 2048, kHw | CKF_GENERATE_KEY_PAIR},
    {CKM_RSA_PKCS, 1024, 2048, kHw | CKF_SIGN | CKF_VERIFY | CKF_ENCRYPT | CKF_DECRYPT},
    {CKM_SHA1_RSA_PKCS, 1024, 2048, kHw | CKF_SIGN | CKF_VERIFY},
    {CKM_SHA256_RSA_PKCS, 1024, 2048, kHw | CKF_SIGN | CKF_VERIFY},
    {CKM_SHA_1, 0, 0, kHw | CKF_DIGEST},
    {CKM_SHA256, 0, 0, kHw | CKF_DIGEST},
    {CKM_EC_KEY_PAIR_GEN, 256, 256, kHw | CKF_GENERATE_KEY_PAIR | CKF_EC_F_P | CKF_EC_UNCOMPRESS},
    {CKM_OBR_SM2, 256, 256, kHw | CKF_SIGN | CKF_VERIFY},
    {CKM_OBR_SM2_SM3, 256, 256, kHw | CKF_SIGN | CKF_VERIFY},
    {CKM_OBR_SM2_ENCRYPT, 256, 256, kHw | CKF_ENCRYPT | CKF_DECRYPT},
    {CKM_OBR_SM3, 0, 0, kHw | CKF_DIGEST},
    {CKM_OBR_SM4_KEY_GEN, 16, 16, kHw | CKF_GENERATE},
    {CKM_OBR_SM4_ECB, 16, 16, kHw | CKF_ENCRYPT | CKF_DECRYPT},
    {CKM_OBR_SM4_CBC, 16, 16, kHw | CKF_ENCRYPT | CKF_DECRYPT},
};

}  // namespace

// Null means the mechanism is not offered, so test the result before reading sizes or flags.
const MechanismRow* FindMechanism(CK_MECHANISM_TYPE type) {
  for (const MechanismRow& row : kRows)
    if (row.type == type) return &row;
  return nullptr;
}

// Hands out the static table itself: the caller must not free it, and `count` must not be null
// because it is written without a test.
const MechanismRow* Mechanisms(std::size_t* count) {
  *count = sizeof kRows / sizeof kRows[0];
  return kRows;
}

}  // namespace obr::p11
