#pragma once

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

// A growing array of plain values. It grows through realloc, which moves a large block by remapping its
// pages instead of copying them, so filling a big buffer touches each byte of memory about once.
template <class T> class TPlainBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    TPlainBuffer() = default;
    ~TPlainBuffer() { std::free(data_); }
    TPlainBuffer(const TPlainBuffer&) = delete;
    TPlainBuffer& operator=(const TPlainBuffer&) = delete;

    void Append(const T* values, size_t count)
    {
        if (size_ + count > capacity_)
            Grow(size_ + count);
        if (count)
            std::memcpy(data_ + size_, values, count * sizeof(T));
        size_ += count;
    }
    void Append(T value) { Append(&value, 1); }

    const T* Data() const { return data_; }
    size_t Size() const { return size_; }
    T operator[](size_t index) const { return data_[index]; }

private:
    void Grow(size_t needed)
    {
        size_t capacity = capacity_ ? capacity_ * 2 : 4096 / sizeof(T);
        while (capacity < needed)
            capacity *= 2;
        T* grown = static_cast<T*>(std::realloc(data_, capacity * sizeof(T)));
        if (!grown)
            throw std::bad_alloc();
        data_ = grown;
        capacity_ = capacity;
    }

    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};
