/* What the DirectX test programs share beside the kernel32 programs'
   printing: their window and its PeekMessageA pump. */
#include <windows.h>

/* A shown 640x480 window of the class and title `name`. */
HWND dx_window(const char* name);
/* Pumps the messages that are queued; 1 when a key went down among them. */
int dx_pump(void);
/* Pumps (sleeping 5 ms between passes) until a key goes down. */
void dx_wait_key(void);
/* Pumps for about that many milliseconds. */
void dx_pump_for(DWORD milliseconds);
/* "label" and the result in hexadecimal. */
void dx_result(const char* label, HRESULT result);
