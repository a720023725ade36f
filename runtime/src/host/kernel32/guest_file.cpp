#include "host/kernel32/guest_file.h"

#include <algorithm>
#include <cstring>

const std::vector<uint8_t>* GuestFile::memory_bytes() const {
    const auto* m = std::get_if<Memory>(&kind_);
    return m ? &m->bytes : nullptr;
}

uint64_t GuestFile::len() const {
    if (const auto* m = std::get_if<Memory>(&kind_)) return m->bytes.size();
    return std::get<HostFile>(kind_).size().value_or(0);
}

bool GuestFile::set_len(uint64_t length) {
    if (auto* m = std::get_if<Memory>(&kind_)) {
        if (length > MAX_MEMORY_FILE) return false;
        m->bytes.resize(static_cast<std::size_t>(length));
        return true;
    }
    return std::get<HostFile>(kind_).set_size(length);
}

std::size_t GuestFile::read(std::span<uint8_t> buffer) {
    if (auto* m = std::get_if<Memory>(&kind_)) {
        uint64_t start = std::min<uint64_t>(m->position, m->bytes.size());
        std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(m->bytes.size() - start, buffer.size()));
        if (n) std::memcpy(buffer.data(), m->bytes.data() + start, n);
        m->position += n;
        return n;
    }
    HostFile& f = std::get<HostFile>(kind_);
    std::size_t done = 0;
    while (done < buffer.size()) {
        auto n = f.read(buffer.subspan(done));
        if (!n || *n == 0) break;
        done += *n;
    }
    return done;
}

GuestWrite GuestFile::write(std::span<const uint8_t> bytes) {
    if (auto* m = std::get_if<Memory>(&kind_)) {
        if (m->position > MAX_MEMORY_FILE || bytes.size() > MAX_MEMORY_FILE - m->position)
            return {0, GuestWrite::Stop::Failed};
        std::size_t at = static_cast<std::size_t>(m->position);
        if (m->bytes.size() < at + bytes.size()) m->bytes.resize(at + bytes.size());
        std::copy(bytes.begin(), bytes.end(), m->bytes.begin() + static_cast<std::ptrdiff_t>(at));
        m->position += bytes.size();
        return {bytes.size(), GuestWrite::Stop::None};
    }
    if (!writable_) return {0, GuestWrite::Stop::NotWritable};
    const HostFile::Written w = std::get<HostFile>(kind_).write_counted(bytes);
    if (!w.failed) return {w.count, GuestWrite::Stop::None};
    return {w.count, w.disk_full ? GuestWrite::Stop::DiskFull : GuestWrite::Stop::Failed};
}

uint64_t GuestFile::position() const {
    if (const auto* m = std::get_if<Memory>(&kind_)) return m->position;
    return std::get<HostFile>(kind_).position();
}

std::optional<uint64_t> GuestFile::seek(SeekOrigin origin, int64_t offset) {
    uint64_t target;
    if (origin == SeekOrigin::Start) {
        target = static_cast<uint64_t>(offset);
    } else {
        uint64_t from = origin == SeekOrigin::End ? len() : position();
        if (offset >= 0) {
            if (static_cast<uint64_t>(offset) > ~uint64_t(0) - from) return std::nullopt;
            target = from + static_cast<uint64_t>(offset);
        } else {
            uint64_t back = static_cast<uint64_t>(-(offset + 1)) + 1;  // |offset| without overflow
            if (back > from) return std::nullopt;
            target = from - back;
        }
    }
    if (auto* m = std::get_if<Memory>(&kind_)) {
        m->position = target;
        return target;
    }
    if (!std::get<HostFile>(kind_).seek_to(target)) return std::nullopt;
    return target;
}
