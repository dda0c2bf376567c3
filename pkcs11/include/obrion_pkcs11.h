/* Vendor-defined values of the Obrion PKCS #11 module, for clients that use the SM2, SM3 and
 * SM4 mechanisms. Everything else the module offers is standard PKCS #11 v2.40.
 *
 * SM2 keys are CKK_EC keys whose CKA_EC_PARAMS is the DER OID 1.2.156.10197.1.301 (the bytes
 * of OBR_CKA_EC_PARAMS_SM2). Their mechanisms:
 * - CKM_OBR_SM2: sign or verify over a 32-byte digest e; the signature is r then s, 64 bytes.
 * - CKM_OBR_SM2_SM3: sign or verify a message; the module computes Z from the signer identity
 *   (the mechanism parameter, default "1234567812345678") and the public key, then
 *   e = SM3(Z || message).
 * - CKM_OBR_SM2_ENCRYPT: encrypt or decrypt; the ciphertext is C1 (X, Y: 64 bytes, no 04 byte),
 *   C2 (as long as the plaintext), C3 (32 bytes).
 * - CKM_OBR_SM3: digest, 32 bytes.
 *
 * SM4 keys are session objects (CKO_SECRET_KEY, CKK_OBR_SM4, CKA_TOKEN false, a 16-byte
 * CKA_VALUE) made with C_CreateObject or C_GenerateKey(CKM_OBR_SM4_KEY_GEN); the token computes
 * with them and never stores them. CKM_OBR_SM4_ECB and CKM_OBR_SM4_CBC (parameter: the 16-byte
 * IV) encrypt and decrypt whole 16-byte blocks, without padding.
 * C99-clean and C++-clean; include it after pkcs11.h. */
#ifndef OBRION_PKCS11_H
#define OBRION_PKCS11_H

#define CKM_OBR_SM2         (CKM_VENDOR_DEFINED | 0x4F420001UL)
#define CKM_OBR_SM2_SM3     (CKM_VENDOR_DEFINED | 0x4F420002UL)
#define CKM_OBR_SM2_ENCRYPT (CKM_VENDOR_DEFINED | 0x4F420003UL)
#define CKM_OBR_SM3         (CKM_VENDOR_DEFINED | 0x4F420010UL)
#define CKM_OBR_SM4_KEY_GEN (CKM_VENDOR_DEFINED | 0x4F420020UL)
#define CKM_OBR_SM4_ECB     (CKM_VENDOR_DEFINED | 0x4F420021UL)
#define CKM_OBR_SM4_CBC     (CKM_VENDOR_DEFINED | 0x4F420022UL)
#define CKK_OBR_SM4         (CKK_VENDOR_DEFINED | 0x4F420001UL)

/* CKA_EC_PARAMS of an SM2 key: OBJECT IDENTIFIER 1.2.156.10197.1.301. */
#define OBR_CKA_EC_PARAMS_SM2 "\x06\x08\x2A\x81\x1C\xCF\x55\x01\x82\x2D"
#define OBR_CKA_EC_PARAMS_SM2_LEN 10u

#endif
