// The container operations of the main table: listing, creating, opening and deleting the
// containers of an application, and a container's attributes. The application handle goes to
// the driver as the caller gave it; the driver knows its own handles.
#include <cstring>

#include "core/api_call.h"
#include "core/driver.h"
#include "key/container_api.h"
#include "obrion/obr_result.h"

using namespace obr;

namespace {
constexpr u32 kNoSlot = SAR_NOTSUPPORTYETERR;  // a slot the driver left empty
}  // namespace

OBR_EXTERN_C OBR_U32 OBR_API ObrEnumContainer(OBR_HANDLE hApp, void* pvContainerList,
                                              OBR_U32* pu4ContainerListLen) {
  ApiCall call("ObrEnumContainer");
  call.value("hApp", hApp);
  if (pu4ContainerListLen == nullptr) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  const u32 capacity = *pu4ContainerListLen;
  auto* list = static_cast<char*>(pvContainerList);
  DrvEnumContainer enumerate = Drv().EnumContainer;
  if (u32 rc = enumerate ? enumerate(hApp, list, pu4ContainerListLen, 0) : kNoSlot) {
    return call.fail(rc, __LINE__);
  }
  if (list != nullptr) {
    // The caller reads the list up to the length it is given: that length may not reach beyond
    // the buffer, and the list must end inside it.
    const u32 reported = *pu4ContainerListLen;
    u32 length = 0;
    const bool whole = CloseNameList(list, reported < capacity ? reported : capacity, &length);
    if (!whole || reported > capacity) *pu4ContainerListLen = length;
  }
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrCreateContainer(OBR_HANDLE hApp, const char* szContainerName,
                                                OBR_U32 u4DeleteSec) {
  ApiCall call("ObrCreateContainer");
  call.value("hApp", hApp);
  call.value("u4DeleteSec", u4DeleteSec);
  if (szContainerName == nullptr) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  DrvCreateContainer create = Drv().CreateContainer;
  u32 hContainer = 0;
  if (u32 rc = create ? create(hApp, szContainerName, &hContainer) : kNoSlot) {
    return call.fail(rc, __LINE__);
  }
  // The caller opens the container to use it; the handle of the creation is nobody's to close.
  // The container exists whatever the close answers.
  if (DrvCloseContainer close = Drv().CloseContainer) close(hContainer);
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrOpenContainer(OBR_HANDLE hApp, const char* szContainerName,
                                              OBR_HANDLE* phContainer) {
  ApiCall call("ObrOpenContainer");
  call.value("hApp", hApp);
  if (phContainer == nullptr || szContainerName == nullptr) {
    return call.fail(RC_BAD_ARGUMENT, __LINE__);
  }
  DrvOpenContainer open = Drv().OpenContainer;
  u32 hContainer = 0;
  if (u32 rc = open ? open(hApp, szContainerName, &hContainer) : kNoSlot) {
    return call.fail(rc, __LINE__);
  }
  *phContainer = hContainer;
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrDeleteContainer(OBR_HANDLE hApp, const char* szContainerName) {
  ApiCall call("ObrDeleteContainer");
  call.value("hApp", hApp);
  if (szContainerName == nullptr) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  DrvDeleteContainer remove = Drv().DeleteContainer;
  if (u32 rc = remove ? remove(hApp, szContainerName, 0) : kNoSlot) {
    return call.fail(rc, __LINE__);
  }
  return call.done(0);
}

OBR_EXTERN_C OBR_U32 OBR_API ObrGetContainerAttr(OBR_HANDLE hContainer,
                                                 ContainerAttrRecord* pblkContainerAttr) {
  ApiCall call("ObrGetContainerAttr");
  call.value("hContainer", hContainer);
  DrvContainerInfo info;
  std::memset(&info, 0, sizeof info);
  DrvGetContainerInfo get = Drv().GetContainerInfo;
  // Whatever the driver says, a container it cannot describe is not a container handle.
  if (u32 rc = get ? get(hContainer, &info) : kNoSlot) {
    call.error(rc, __LINE__);
    return call.done(RC_INVALID_HANDLE);
  }
  if (pblkContainerAttr == nullptr) return call.fail(RC_BAD_ARGUMENT, __LINE__);
  MakeContainerAttr(info, pblkContainerAttr);
  return call.done(0);
}
