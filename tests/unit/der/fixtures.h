// Keys and a certificate made once with the openssl command-line tool (a 512-bit and a 1024-bit
// RSA key, an SM2 key, a self-signed certificate of the 512-bit key), so that the same cases run
// on every platform; the native tests also make fresh ones (posix/openssl_test.cpp).
#pragma once

namespace obr::der::fixture {

inline constexpr char kRsaPkcs8[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIIBVAIBADANBgkqhkiG9w0BAQEFAASCAT4wggE6AgEAAkEA0gf3Lt3j66/gDEmC\n"
    "eonlSD9HX0QaB6ivqxRJeWi+AAgYBcpAc33CazD2m2WVfW8hinEVVYVno8mEE4th\n"
    "VXcL0wIDAQABAkBWF83K+EmlIsLERp2lfUDvDIFFG7VPzmWzyu0TR0wa1nhN6OIb\n"
    "cByFPr4ouaOgS6WHQTsJKdmkPxxV8nnPfk6BAiEA77XNiVnC36v6PnRE0YS1iQdu\n"
    "12V4RyCkYmzhO3F+ruUCIQDgTddcCKHN9bD4HqrwjRY+OInEeJ6O64E4BCQgsA1s\n"
    "VwIgUd5mz2U/wEKtWg09v80ybxWBzsESHkDQw+jp1/KAUN0CIGE7PQTHNSSrwVf9\n"
    "K0p1TlQQfB/vzYPUsMIQgXyt9FOnAiEAp1rouuKx3nw8Rn6Q+HBlZ9LZ8HdHo3jQ\n"
    "mcDKanWz9WQ=\n"
    "-----END PRIVATE KEY-----\n"
    ;
inline constexpr char kRsaTraditional[] =
    "-----BEGIN RSA PRIVATE KEY-----\n"
    "MIIBOgIBAAJBANIH9y7d4+uv4AxJgnqJ5Ug/R19EGgeor6sUSXlovgAIGAXKQHN9\n"
    "wmsw9ptllX1vIYpxFVWFZ6PJhBOLYVV3C9MCAwEAAQJAVhfNyvhJpSLCxEadpX1A\n"
    "7wyBRRu1T85ls8rtE0dMGtZ4TejiG3AchT6+KLmjoEulh0E7CSnZpD8cVfJ5z35O\n"
    "gQIhAO+1zYlZwt+r+j50RNGEtYkHbtdleEcgpGJs4Ttxfq7lAiEA4E3XXAihzfWw\n"
    "+B6q8I0WPjiJxHiejuuBOAQkILANbFcCIFHeZs9lP8BCrVoNPb/NMm8Vgc7BEh5A\n"
    "0MPo6dfygFDdAiBhOz0ExzUkq8FX/StKdU5UEHwf782D1LDCEIF8rfRTpwIhAKda\n"
    "6Lrisd58PEZ+kPhwZWfS2fB3R6N40JnAymp1s/Vk\n"
    "-----END RSA PRIVATE KEY-----\n"
    ;
inline constexpr char kRsaPublic[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFwwDQYJKoZIhvcNAQEBBQADSwAwSAJBANIH9y7d4+uv4AxJgnqJ5Ug/R19EGgeo\n"
    "r6sUSXlovgAIGAXKQHN9wmsw9ptllX1vIYpxFVWFZ6PJhBOLYVV3C9MCAwEAAQ==\n"
    "-----END PUBLIC KEY-----\n"
    ;
inline constexpr char kSm2Pkcs8[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqBHM9VAYItBG0wawIBAQQgWbIg9oNilZKESy6m\n"
    "eXueZKXsJwcqWtE1Qpf6jY6wWGKhRANCAATJ4wKYRWTRrIsQUP9Rz4ChBOzjo82k\n"
    "Fa9HCsU+z1a/nHXXUMKmbEiTmQkwpviw20oO7m+6jxynqRSdr4iVjUXW\n"
    "-----END PRIVATE KEY-----\n"
    ;
inline constexpr char kSm2Sec1[] =
    "-----BEGIN SM2 PRIVATE KEY-----\n"
    "MHcCAQEEIFmyIPaDYpWShEsupnl7nmSl7CcHKlrRNUKX+o2OsFhioAoGCCqBHM9V\n"
    "AYItoUQDQgAEyeMCmEVk0ayLEFD/Uc+AoQTs46PNpBWvRwrFPs9Wv5x111DCpmxI\n"
    "k5kJMKb4sNtKDu5vuo8cp6kUna+IlY1F1g==\n"
    "-----END SM2 PRIVATE KEY-----\n"
    ;
inline constexpr char kSm2Public[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoEcz1UBgi0DQgAEyeMCmEVk0ayLEFD/Uc+AoQTs46PN\n"
    "pBWvRwrFPs9Wv5x111DCpmxIk5kJMKb4sNtKDu5vuo8cp6kUna+IlY1F1g==\n"
    "-----END PUBLIC KEY-----\n"
    ;
inline constexpr char kRsaCertificate[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBezCCASWgAwIBAgIUaxWeI6xhZjdXTSXBWVa0FqQaBsAwDQYJKoZIhvcNAQEL\n"
    "BQAwEjEQMA4GA1UEAwwHZml4dHVyZTAeFw0yNjEyMjQyMjM4NDRaFw0zNjEyMjEy\n"
    "MjM4NDRaMBIxEDAOBgNVBAMMB2ZpeHR1cmUwXDANBgkqhkiG9w0BAQEFAANLADBI\n"
    "AkEA0gf3Lt3j66/gDEmCeonlSD9HX0QaB6ivqxRJeWi+AAgYBcpAc33CazD2m2WV\n"
    "fW8hinEVVYVno8mEE4thVXcL0wIDAQABo1MwUTAdBgNVHQ4EFgQUCwoMxoTuC6G1\n"
    "M9aTUomjdHaw6UcwHwYDVR0jBBgwFoAUCwoMxoTuC6G1M9aTUomjdHaw6UcwDwYD\n"
    "VR0TAQH/BAUwAwEB/zANBgkqhkiG9w0BAQsFAANBAL0tQsuG8ywgt5SGL1LheeoS\n"
    "nHtOYlbAiV5n0rQ/AN21OuZsCUTNyu0GpzuBWR7+8iJNWfz9I9LI4XXPwQ35T1w=\n"
    "-----END CERTIFICATE-----\n"
    ;

// A 1024-bit RSA key, of a size the tokens take.
inline constexpr char kRsa1024Traditional[] =
    "-----BEGIN RSA PRIVATE KEY-----\n"
    "MIICXQIBAAKBgQDD5v/RefRnUbfEw0X0q6oTni+C540GOX/lZRTJ64Jcaeji8f4b\n"
    "nJ+ZuZGAq05c7JJPtAcR4tkRp3WXkbKArQDCYET1AE4tDC0tdKsiiyJOzOKYUzQ9\n"
    "tbtSYMjUIJMJ3S4leZQqxoK/90Eibnj9WRnSH94kmRNotZQdIy8Vifyf1wIDAQAB\n"
    "AoGBAI2ySPkQWApfXiexAqmNfTBBa6Yoq6WD85FOArJmaV1EsdFtLdp0+C/tvGOw\n"
    "BLdL2ixSUAbM6StOz8x48v8Fo5SvocMXfq7YczpglcOpGo4vyI1UDQ3iWL/wnJUv\n"
    "KvUDRnwobLiD7J6vGowjs2PKp4N8Dm3u3K4WolzeDpP9pfshAkEA8qX/Ab33cYwT\n"
    "dQbjTtdhCdnDL1H0Z9oXSDKYorku9+3KSXL5C9aKwfwWjLc+mB/9/wLhzh/VNE0h\n"
    "g4FJsCgF5wJBAM6uhtLbt6W7eoGvVpwPAjTRr/yi7C/EwgJqOu5ps60CBA/r9jp2\n"
    "yyjwafDpxV/lEuEMzh/I3omxuJtNVQ9reJECQQDLELxOeupf7jhCUdddHcYp9kHw\n"
    "kgeV+eBOHXm7hHqYJjqKKVve2lcZbJx6esg5i1yHU6QhWmaU9I+9fC9s6rG1AkA7\n"
    "Yi3eu76CYeGLDWPnJvDNWEomXnFaMEBGDVutULWNSfz8ziFLHwK0Wo815xUMvna0\n"
    "LseynjZCfcu643dDHO/hAkBZ5i6p1ErkT3BKoKPvmus9zamh/WLqb1pbBemyzZfp\n"
    "rTyNMbxlL4e7iZk6X7X4C43xpQYATNHAaJIeOdy+2+99\n"
    "-----END RSA PRIVATE KEY-----\n"
    ;

// The numbers of the keys above, as `openssl pkey -text` shows them.
inline constexpr char kRsaN[] =
    "D207F72EDDE3EBAFE00C49827A89E5483F475F441A07A8AFAB14497968BE00081805CA40737DC26B30F69B65957D6F218A7115558567A3C984138B6155770BD3";
inline constexpr char kRsaD[] =
    "5617CDCAF849A522C2C4469DA57D40EF0C81451BB54FCE65B3CAED13474C1AD6784DE8E21B701C853EBE28B9A3A04BA587413B0929D9A43F1C55F279CF7E4E81";
inline constexpr char kRsaP[] =
    "EFB5CD8959C2DFABFA3E7444D184B589076ED765784720A4626CE13B717EAEE5";
inline constexpr char kRsaQ[] =
    "E04DD75C08A1CDF5B0F81EAAF08D163E3889C4789E8EEB8138042420B00D6C57";
inline constexpr char kRsaDp[] =
    "51DE66CF653FC042AD5A0D3DBFCD326F1581CEC1121E40D0C3E8E9D7F28050DD";
inline constexpr char kRsaDq[] =
    "613B3D04C73524ABC157FD2B4A754E54107C1FEFCD83D4B0C210817CADF453A7";
inline constexpr char kRsaQinv[] =
    "A75AE8BAE2B1DE7C3C467E90F8706567D2D9F07747A378D099C0CA6A75B3F564";
inline constexpr char kSm2D[] = "59B220F683629592844B2EA6797B9E64A5EC27072A5AD1354297FA8D8EB05862";
inline constexpr char kSm2Point[] = "04C9E302984564D1AC8B1050FF51CF80A104ECE3A3CDA415AF470AC53ECF56BF9C75D750C2A66C4893990930A6F8B0DB4A0EEE6FBA8F1CA7A9149DAF88958D45D6";  // 04 || X || Y

}  // namespace obr::der::fixture
