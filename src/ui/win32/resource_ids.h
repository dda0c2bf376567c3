// Resource and control IDs of the built-in dialogs, shared by the resource script (windres reads
// only the #defines) and the dialog code.
#pragma once

// dialogs
#define IDD_PIN_ENTRY 101
#define IDD_PIN_CHANGE 145
#define IDD_PIN_FIRST_CHANGE 1266
#define IDD_ANCHOR 141
#define IDD_SELECT_DEVICE 1200
#define IDD_PROGRESS_NOTE 125

// controls
#define IDC_EXPLANATION 1000
#define IDC_DEVICE_LIST 1002
#define IDC_SELECT_PROMPT 1003
#define IDC_KEYBOARD_BUTTON 1006
#define IDC_NOTE_TEXT 1007
#define IDC_PROMPT 1009
#define IDC_DIALOG_ICON 1018
#define IDC_LABEL1 1019
#define IDC_LABEL2 1020
#define IDC_EDIT1 1021
#define IDC_EDIT2 1023
#define IDC_LABEL3 1024
#define IDC_EDIT3 1025

// icons and the keyboard button
#define IDI_CHANGE 106
#define IDI_ENTRY 107
#define IDB_KEYBOARD_BUTTON 111
