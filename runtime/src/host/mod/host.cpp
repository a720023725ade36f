/*
 * Builds and destroys the run's state. The includes make the part types complete here, which the
 * deleters need to run the real destructors. The constructor creates the parts that must exist
 * from the start, while `glide` and `window` stay null, so code using those two has to test them
 * first.
 */
#include "host/mod/host.h"

#include "cpu/guest_context.h"
#include "host/audio/audio.h"
#include "host/ddraw/ddraw.h"
#include "host/dinput/dinput.h"
#include "host/dos/dos.h"
#include "host/glide/glide_state.h"
#include "host/kernel32/guest_file.h"
#include "host/pc/pc.h"
#include "host/registry/registry.h"
#include "host/script/script.h"
#include "host/user32/win32.h"
#include "host/vga/vga.h"
#include "host/video/window.h"

void HostDeleter::operator()(Host* host) const { delete host; }

void HostPartDeleter::operator()(AudioState* p) const { delete p; }
void HostPartDeleter::operator()(GlideState* p) const { delete p; }
void HostPartDeleter::operator()(DdrawState* p) const { delete p; }
void HostPartDeleter::operator()(ScriptRunner* p) const { delete p; }
void HostPartDeleter::operator()(RegistryStore* p) const { delete p; }
void HostPartDeleter::operator()(DinputState* p) const { delete p; }
void HostPartDeleter::operator()(DosState* p) const { delete p; }
void HostPartDeleter::operator()(PcState* p) const { delete p; }
void HostPartDeleter::operator()(VgaState* p) const { delete p; }
void HostPartDeleter::operator()(GameWindow* p) const { delete p; }
void HostPartDeleter::operator()(Win32State* p) const { delete p; }
void HostPartDeleter::operator()(GuestFile* p) const { delete p; }

// Members are initialised in the order host.h declares them, not the order written here, and
// destroyed in reverse: of the parts, `audio` is made first and destroyed last.
Host::Host(std::filesystem::path folder)
    : audio(new AudioState()),
      ddraw(new DdrawState()),
      script(new ScriptRunner()),
      registry(new RegistryStore()),
      dinput(new DinputState()),
      dos(new DosState()),
      pc(new PcState()),
      vga(new VgaState()),
      win32(new Win32State()),
      game_folder(std::move(folder)),
      clock_start(Clock::now()) {
    // Starts from the clock's own start, so the first poll doesn't measure from a zero time point.
    controller.last_poll = clock_start;
}

Host::~Host() = default;
