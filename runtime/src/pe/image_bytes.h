// The bytes of a loaded image, from its base up.  They read as zero until
// written, and pages that are never written cost neither time nor resident
// memory: much of an image is often uninitialised data.  Whoever writes into
// them says where (`mark_written`), so that copying the image into guest
// memory, which is zero already, leaves every other page untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class ImageBytes {
public:
    // Written ranges are kept in chunks of this size.
    static constexpr uint64_t CHUNK = 4096;

    ImageBytes() = default;
    // `size` zero bytes, none written.  Throws std::bad_alloc when the system
    // has no room.
    explicit ImageBytes(std::size_t size);
    // A copy of the bytes, all of them written.
    explicit ImageBytes(std::span<const uint8_t> bytes);
    ImageBytes(const ImageBytes& other);
    ImageBytes& operator=(const ImageBytes& other);
    ImageBytes(ImageBytes&& other) noexcept;
    ImageBytes& operator=(ImageBytes&& other) noexcept;
    ~ImageBytes();

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    uint8_t* begin() { return data_; }
    uint8_t* end() { return data_ + size_; }
    const uint8_t* begin() const { return data_; }
    const uint8_t* end() const { return data_ + size_; }
    uint8_t& operator[](std::size_t i) { return data_[i]; }
    const uint8_t& operator[](std::size_t i) const { return data_[i]; }

    // Records that bytes from `offset` were written (cut at the end).
    void mark_written(uint64_t offset, uint64_t length);
    struct Range {
        uint64_t offset = 0;
        uint64_t length = 0;
    };
    // The written chunks as ranges, in order, neighbours joined; every byte
    // outside them is zero.
    std::vector<Range> written_ranges() const;

    friend bool operator==(const ImageBytes& a, const ImageBytes& b);

private:
    void release();

    uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::vector<bool> written_;  // one flag per chunk
};
