// The guest state a hardware interrupt or a driver callback saves around the
// nested guest call it makes, so that the interrupted code finds its
// registers, flags and x87 state unchanged.  Selectors, segment bases and
// `next_eip` are not part of it.
#pragma once

#include <cstdint>
#include <cstring>

#include "cpu/guest_context.h"

class SavedGuestState {
public:
    explicit SavedGuestState(const GuestContext& c)
        : eax_(c.eax), ecx_(c.ecx), edx_(c.edx), ebx_(c.ebx), esp_(c.esp), ebp_(c.ebp), esi_(c.esi),
          edi_(c.edi), fpu_top_(c.fpu_top), fpu_control_(c.fpu_control), cf_(c.cf), zf_(c.zf), sf_(c.sf),
          of_(c.of), df_(c.df), parity_(c.parity_byte) {
        std::memcpy(fpu_st_, c.fpu_st, sizeof fpu_st_);
        std::memcpy(fpu_cc_, c.fpu_cc, sizeof fpu_cc_);
    }

    void restore(GuestContext& c) const {
        c.eax = eax_, c.ecx = ecx_, c.edx = edx_, c.ebx = ebx_;
        c.esp = esp_, c.ebp = ebp_, c.esi = esi_, c.edi = edi_;
        c.fpu_top = fpu_top_, c.fpu_control = fpu_control_;
        c.cf = cf_, c.zf = zf_, c.sf = sf_, c.of = of_, c.df = df_, c.parity_byte = parity_;
        std::memcpy(c.fpu_st, fpu_st_, sizeof fpu_st_);
        std::memcpy(c.fpu_cc, fpu_cc_, sizeof fpu_cc_);
    }

private:
    uint32_t eax_, ecx_, edx_, ebx_, esp_, ebp_, esi_, edi_;
    double fpu_st_[8];
    uint64_t fpu_top_;
    uint16_t fpu_control_;
    uint8_t cf_, zf_, sf_, of_, df_, parity_;
    uint8_t fpu_cc_[4];
};
