#include "pe/image_bytes.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "sys/zeroed_pages.h"

namespace {
std::size_t chunks_for(std::size_t size) {
    return static_cast<std::size_t>((size + ImageBytes::CHUNK - 1) / ImageBytes::CHUNK);
}
}  // namespace

ImageBytes::ImageBytes(std::size_t size) : size_(size), written_(chunks_for(size), false) {
    if (size == 0) return;
    data_ = static_cast<uint8_t*>(allocate_zeroed_pages(size));
    if (data_ == nullptr) throw std::bad_alloc();
}

ImageBytes::ImageBytes(std::span<const uint8_t> bytes) : ImageBytes(bytes.size()) {
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
    written_.assign(written_.size(), true);
}

ImageBytes::ImageBytes(const ImageBytes& other) : ImageBytes(other.size_) {
    if (size_ != 0) std::memcpy(data_, other.data_, size_);
    written_ = other.written_;
}

ImageBytes& ImageBytes::operator=(const ImageBytes& other) {
    if (this != &other) *this = ImageBytes(other);
    return *this;
}

ImageBytes::ImageBytes(ImageBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      written_(std::move(other.written_)) {
    other.written_.clear();
}

ImageBytes& ImageBytes::operator=(ImageBytes&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        written_ = std::move(other.written_);
        other.written_.clear();
    }
    return *this;
}

ImageBytes::~ImageBytes() { release(); }

void ImageBytes::release() {
    free_zeroed_pages(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

void ImageBytes::mark_written(uint64_t offset, uint64_t length) {
    if (offset >= size_ || length == 0) return;
    const uint64_t end = offset + std::min<uint64_t>(length, size_ - offset);
    for (uint64_t chunk = offset / CHUNK; chunk * CHUNK < end; ++chunk) written_[chunk] = true;
}

std::vector<ImageBytes::Range> ImageBytes::written_ranges() const {
    std::vector<Range> ranges;
    for (std::size_t chunk = 0; chunk < written_.size(); ++chunk) {
        if (!written_[chunk]) continue;
        const uint64_t start = chunk * CHUNK;
        const uint64_t length = std::min<uint64_t>(CHUNK, size_ - start);
        if (!ranges.empty() && ranges.back().offset + ranges.back().length == start)
            ranges.back().length += length;
        else
            ranges.push_back({start, length});
    }
    return ranges;
}

bool operator==(const ImageBytes& a, const ImageBytes& b) {
    return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
}
