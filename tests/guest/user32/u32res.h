/* Identifiers shared by U32RES.EXE and its resources. */
#define IDM_MAIN 1
#define IDA_MAIN 1
#define IDD_SETTINGS 100
#define IDD_SETTINGS_EX 101

#define IDC_SLIDER 1000
#define IDC_MUSIC 1001
#define IDC_EFFECTS 1002
#define IDC_EASY 1003
#define IDC_HARD 1004
#define IDC_ALONE 1005
#define IDC_NAME 1006
#define IDC_LIST 1007
#define IDC_TIMER_TEXT 1008
#define IDC_SCROLL 1009
#define IDC_PICTURE 1010
#define IDC_VOLUME_TEXT 1011
#define IDC_MODE_TEXT 1012
#define IDC_NAME_TEXT 1013
#define IDC_LINES 1014
#define IDC_FRAME 1015

#define ID_NEW 201
#define ID_OPEN 202
#define ID_RECENT_ONE 211
#define ID_RECENT_TWO 212
#define ID_SAVE 203
#define ID_EXIT 204
#define ID_EASY 221
#define ID_HARD 222
#define ID_HELP 230
