/* The control interface of the scripted test driver.
 *
 * The scripted driver is a token driver library (it exports "GetFunctionlistAddr" and fills every
 * slot of the DriverTable of obrion/obr_driver.h) whose behaviour a test programs while it runs:
 * the answer of each slot, the values it hands out, faults in those values, and the insert and
 * remove events its blocking wait (slot 1) reports. It logs every call with its slot number, its
 * arguments and copies of the input bytes that matter.
 *
 * A test reaches this interface through the driver's second export, "ScriptedDriverControl".
 * The test loads the very file the library under test loads (same path, hence the same module
 * and the same state), so what the test programs is what the library sees. Each copy of the
 * driver file is a separate module with its own state.
 *
 * Every call is thread-safe. The driver copies everything handed to it; nothing returned needs
 * freeing. The log holds PINs and keys the library passed: it exists only in the test process
 * and is wiped by ClearLog and Reset.
 *
 * C99-clean and C++-clean. */
#ifndef OBRION_SCRIPTED_CONTROL_H
#define OBRION_SCRIPTED_CONTROL_H

#include "obrion/obr_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SCRIPTED_EXPORT_CONTROL "ScriptedDriverControl"
#define SCRIPTED_CONTROL_VERSION 1u

/* Log entries of the "GetFunctionlistAddr" export itself carry this slot number; its argument
 * is the table address and its one input the table's Version word on entry (4 or 8 bytes). */
#define SCRIPTED_SLOT_GET_FUNCTION_LIST 0u
#define SCRIPTED_SLOTS 114u

#define SCRIPTED_MAX_ARGS 10u
#define SCRIPTED_MAX_INPUTS 3u
#define SCRIPTED_MAX_WORDS 4u
/* The log keeps the most recent calls up to this many; the per-slot counts are never cut. */
#define SCRIPTED_LOG_LIMIT 100000u

/* Faults a reply may carry. */
/* A name list (slots 3, 20, 26, 34) is answered without the empty name that ends it. */
#define SCRIPTED_FAULT_NO_FINAL_NUL 0x1u
/* The length (or size) stored through the slot's length pointer is u4ReportedLen, whatever the
 * buffer holds or the slot wrote; the driver still never writes beyond the caller's capacity.
 * Applies to every slot with an in/out length and to slots 1 and 28. */
#define SCRIPTED_FAULT_LENGTH 0x2u
/* The call, once it has begun (and after its delay), waits before it answers until ReleaseHeld
 * (or Reset) is called: for a test about what happens while a call is in the driver, without
 * guessing how long that takes. */
#define SCRIPTED_FAULT_HOLD 0x4u

/* What one call of a slot answers.
 *
 * u4Result is the slot's result. The data bytes are what the slot hands out (all of them are
 * copied when the reply is set):
 *   slot 1        the device name (with or without its NUL; the driver adds one), for a queued
 *                 reply; the event is au4Words[0]
 *   slots 3, 20, 26, 34   the whole name list as given (a multi-string)
 *   slots 8, 27, 97       the record (DrvDevInfo, DrvFileAttr, DrvContainerInfo); shorter data is
 *                 zero-padded, no data gives the built-in record
 *   slots 11, 37, 45, 61, 65..67, 70, 71, 73, 75, 105, 106, 108, 110
 *                 the output bytes, given through the slot's in/out length
 *   slot 28       the file content returned (at most the u4Size asked for)
 *   slot 38       the random bytes, repeated to the length asked for
 *   slot 94       the file name (cut to fit the 36-byte buffer)
 * The words are the 32-bit values the slot stores through its output pointers, in argument
 * order: the handle of slots 4, 19, 22, 30, 32, 63, 72, 93, 95; the tries left of 14, 16, 17;
 * maximum, remaining and default flag of 15; the state of 6; the type of 35; the application
 * handle of 94; container, sign and private flag of 96. Without words a handle slot gives a
 * fresh handle of its kind and the others their built-in values. Words are stored on failure
 * too (a wrong PIN carries its tries left); data only on success.
 * u4DelayMs delays the answer (the call sleeps before it answers, holding no lock). */
typedef struct ScriptedReply {
  OBR_U32 u4Result;
  const OBR_BYTE* pu1Data;
  OBR_U32 u4DataLen;
  OBR_U32 au4Words[SCRIPTED_MAX_WORDS];
  OBR_U32 u4WordCount;
  OBR_U32 u4Faults;     /* SCRIPTED_FAULT_* */
  OBR_U32 u4ReportedLen;
  OBR_U32 u4DelayMs;
} ScriptedReply;

/* One logged call. Arguments are the values passed (pointers as addresses, the 44-byte
 * parameter of slot 64 as one input instead). Inputs are copies of what the pointers held:
 *   names and PINs as their bytes without the NUL; slot 11 the command; 12 the key; 13 the
 *   cryptogram; 29 the data; 36 the certificate; 45 the key blob and the input; 63 the 16-byte
 *   key; 64 the parameter record; 65, 66, 70, 73, 74, 108 the input; 72 the public key (132
 *   bytes) and the identity; 88 the authentication key and the device PIN value; 89 the value;
 *   90 the old and new value; 92 name, administrator PIN and user PIN; 98 the key-pair blob;
 *   105 the input; 106 the key blob, the data and the signature; 109 the parameter. */
typedef struct ScriptedCall {
  OBR_U32 u4Slot;
  OBR_U32 u4Sequence;   /* 1 for the first call the driver received, counting every call */
  OBR_U32 u4ThreadTag;  /* the same value for calls from the same thread */
  OBR_U32 u4Result;     /* what the slot answered */
  OBR_U32 u4ArgCount;
  OBR_ENTRY auArgs[SCRIPTED_MAX_ARGS];
  OBR_U32 u4InputCount;
  OBR_U32 au4InputLen[SCRIPTED_MAX_INPUTS];
  OBR_U32 u4NullInputs; /* bit i set: input i was a null pointer */
} ScriptedCall;

/* How the wait of slot 1 treats a cancel (slot 2). */
#define SCRIPTED_CANCEL_HONOUR 0u /* the wait in progress ends with SAR_NOT_EVENTERR, and every
                                     later wait answers so at once until the next slot 3 call */
#define SCRIPTED_CANCEL_IGNORE 1u /* slot 2 answers SAR_OK and changes nothing */

typedef struct ScriptedControl {
  OBR_U32 u4Version; /* SCRIPTED_CONTROL_VERSION */

  /* Everything back to the built-in behaviour: replies, omitted slots, devices, events, cancel
   * mode, the log and its counts. A wait in progress stays blocked. */
  void(OBR_API* Reset)(void);

  /* ---- answers ---- */
  /* The reply every later call of the slot gets (null: the built-in behaviour again). */
  void(OBR_API* SetReply)(OBR_U32 u4Slot, const ScriptedReply* pReply);
  /* Shorthand: the standing reply answers this result and nothing else changes. */
  void(OBR_API* SetResult)(OBR_U32 u4Slot, OBR_U32 u4Result);
  /* A reply for one call only; queued replies are used in order before the standing one. */
  void(OBR_API* QueueReply)(OBR_U32 u4Slot, const ScriptedReply* pReply);
  /* Leaves the slot null in the table that "GetFunctionlistAddr" fills (set before the library
   * initialises). bOmit 0 restores it. */
  void(OBR_API* OmitSlot)(OBR_U32 u4Slot, OBR_U32 bOmit);
  /* The Version word "GetFunctionlistAddr" writes (DRV_CONTRACT_VERSION by default). */
  void(OBR_API* SetTableVersion)(OBR_U32 u4Version);

  /* ---- devices and events ---- */
  /* The devices present, as a multi-string (null or "" + NUL: none). Slot 3 lists them in this
   * order; slot 4 connects only names present (others: SAR_INVALIDPARAMERR). No events. */
  void(OBR_API* SetPresent)(const char* szNameList);
  /* A device arrives: added to the present list and an insert event queued. */
  void(OBR_API* Plug)(const char* szName);
  /* A device leaves: removed from the present list and a remove event queued. */
  void(OBR_API* Unplug)(const char* szName);
  /* Queues an event (DRV_EVENT_* or any other value) without changing the present list. */
  void(OBR_API* PushEvent)(const char* szName, OBR_U32 u4Event);
  OBR_U32(OBR_API* PendingEvents)(void);
  void(OBR_API* SetCancelMode)(OBR_U32 u4Mode);
  /* Ends every wait in progress and makes every later wait answer SAR_NOT_EVENTERR after a
   * 1 ms pause, whatever the cancel mode, until Reset or RestoreWaits. For ending a test whose
   * waiter ignores cancels. */
  void(OBR_API* ReleaseWaiters)(void);
  void(OBR_API* RestoreWaits)(void);
  /* Threads blocked in slot 1 right now. */
  OBR_U32(OBR_API* Waiters)(void);
  /* Waits until at least u4Count threads are blocked in slot 1; 1 when reached, 0 after
   * u4TimeoutMs. */
  OBR_U32(OBR_API* AwaitWaiters)(OBR_U32 u4Count, OBR_U32 u4TimeoutMs);

  /* ---- the log ---- */
  OBR_U32(OBR_API* CallCount)(void);                 /* calls of every slot so far */
  OBR_U32(OBR_API* SlotCalls)(OBR_U32 u4Slot);        /* calls of one slot so far */
  /* Waits until the slot has been called at least u4Count times in all; 1 when reached. */
  OBR_U32(OBR_API* AwaitSlotCalls)(OBR_U32 u4Slot, OBR_U32 u4Count, OBR_U32 u4TimeoutMs);
  /* Entries kept in the log (index 0 is the oldest kept). */
  OBR_U32(OBR_API* LogSize)(void);
  /* Copies entry u4Index; 0 on success, 1 when there is no such entry. */
  OBR_U32(OBR_API* GetCall)(OBR_U32 u4Index, ScriptedCall* pCall);
  /* Copies up to u4Capacity bytes of input u4Which of entry u4Index; returns the input's full
   * length (0 for no such entry or input). */
  OBR_U32(OBR_API* GetCallInput)(OBR_U32 u4Index, OBR_U32 u4Which, OBR_BYTE* pu1Buf,
                                 OBR_U32 u4Capacity);
  /* Wipes the log and the counts. */
  void(OBR_API* ClearLog)(void);

  /* ---- calls in progress ---- */
  /* Waits until the slot has been entered at least u4Count times in all (counted when a call
   * begins, before its delay or hold; wiped with the log); 1 when reached, 0 after u4TimeoutMs. */
  OBR_U32(OBR_API* AwaitSlotEntries)(OBR_U32 u4Slot, OBR_U32 u4Count, OBR_U32 u4TimeoutMs);
  /* Lets every call held by SCRIPTED_FAULT_HOLD answer. */
  void(OBR_API* ReleaseHeld)(void);
} ScriptedControl;

/* The driver's second export. */
typedef const ScriptedControl*(OBR_API* PFN_ScriptedDriverControl)(void);

#ifdef __cplusplus
}
#endif

#endif
