// obr encrypt|decrypt with a session key: a key the user gives (SM4, set into the token; DES,
// two- and three-key triple DES, held by the library) imported for this run only
// (ObrImportSymmKey), its chaining, padding and IV set, the data put through ObrEncrypt or
// ObrDecrypt and the key closed again.
#pragma once
#include "cli.h"

namespace obr::cli {

// The options the session-key form of encrypt and decrypt takes besides -o and --json.
extern const std::vector<OptionDef> kSessionOptions;

// `p.positional` is PORT APP [INPUT]; `p` holds --alg. `usage` is printed with usage errors.
int RunSessionCrypt(Cli& cli, const ParsedArgs& p, bool encrypt, const char* usage);

}  // namespace obr::cli
