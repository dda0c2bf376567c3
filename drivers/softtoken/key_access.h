// What the container, key and certificate slots share: the container record a handle names,
// the size rules of output buffers and the private key of a pair, opened only for a user login.
#pragma once
#include <memory>
#include <string>

#include "driver_state.h"

namespace obr::softtoken {

// The application record and container record a container handle names, in `token` (read or
// begun by the caller). A container deleted since: SAR_INVALIDHANDLEERR.
u32 ContainerIn(Token& token, const ContainerObj& c, AppRecord*& app, ContainerRecord*& rec);
// Loads the token and finds the container in it.
u32 LoadContainer(const ContainerObj& c, Token& token, ContainerRecord*& rec);

// The sealing label of a pair: it ties a sealed key to its container and usage.
std::string PairLabel(const ContainerRecord& rec, bool sign);

// The application key of a user login of the container's application; SAR_USER_NOT_LOGGED_IN
// without one.
u32 UserAppKey(const ContainerObj& c, Bytes& appKey);

}  // namespace obr::softtoken
