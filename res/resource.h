// Resource identifiers, shared by the resource script and the program's code.
#pragma once

#define IDI_APPICON 101
#define IDD_MAIN 103
