/* Basic types and calling convention shared by every public Obrion header.
 * C99-clean and C++-clean. */
#ifndef OBRION_OBR_TYPES_H
#define OBRION_OBR_TYPES_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define OBR_API __stdcall
#else
#define OBR_API
#endif

#ifdef __cplusplus
#define OBR_EXTERN_C extern "C"
#else
#define OBR_EXTERN_C
#endif

/* Only the four table getters are exported: on Windows through the .def file, on Linux through
 * default visibility on these declarations while everything else is built hidden. */
#if defined(_WIN32)
#define OBR_EXPORT OBR_EXTERN_C
#else
#define OBR_EXPORT OBR_EXTERN_C __attribute__((visibility("default")))
#endif

typedef uint32_t OBR_U32;
typedef uint16_t OBR_U16;
typedef uint8_t OBR_BYTE;
typedef int32_t OBR_BOOL;
/* Wide text at the boundary is UTF-16 on every platform (never Linux's 32-bit wchar_t). */
typedef uint16_t OBR_WCHAR;
/* Handles are 32-bit values on both platforms. */
typedef uint32_t OBR_HANDLE;
/* Table entries are pointer-size; the version words at the head of a table use this type. */
typedef uintptr_t OBR_ENTRY;

/* Compile-time checks of record sizes: C++ static_assert; in C99 a typedef of an array whose
 * size is negative when the condition fails. */
#if defined(__cplusplus)
#define OBR_STATIC_ASSERT(cond, name) static_assert(cond, #name)
#else
#define OBR_STATIC_ASSERT(cond, name) typedef char obr_static_assert_##name[(cond) ? 1 : -1]
#endif

#endif
