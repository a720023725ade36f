"""tests/with-xvfb's X server keeps what its clients leave on it when the
last of them goes: a server that resets then would drop, for a moment, the
connection of a client that comes next (xdotool, then the test's window on a
busy machine).  Run under tests/with-xvfb: a client puts a property on the
root window and leaves, and the next one must find it."""
import ctypes
import sys

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                   ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

XA_STRING = 31
PROP_MODE_REPLACE = 0


def connect():
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("the X server can't be reached")
    return display, x11.XDefaultRootWindow(display), x11.XInternAtom(display, b"RECOMP_LEFT_BEHIND", 0)


def leave_mark(value):
    display, root, atom = connect()
    x11.XChangeProperty(display, root, atom, XA_STRING, 8, PROP_MODE_REPLACE, value, len(value))
    x11.XCloseDisplay(display)  # sends the change and leaves


def read_mark():
    display, root, atom = connect()
    kind, size = ctypes.c_ulong(), ctypes.c_int()
    count, rest, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    x11.XGetWindowProperty(display, root, atom, 0, 64, 0, XA_STRING, ctypes.byref(kind), ctypes.byref(size),
                           ctypes.byref(count), ctypes.byref(rest), ctypes.byref(data))
    value = ctypes.string_at(data, count.value) if data else None
    if data:
        x11.XFree(data)
    x11.XCloseDisplay(display)
    return value


for round in range(5):
    value = b"left by client %d" % round
    leave_mark(value)
    found = read_mark()
    if found != value:
        sys.exit(f"round {round}: the next client found {found!r} on the root window, not {value!r}: "
                 "the server reset when its last client left")
print("each client found what the one before left")
