#pragma once

#include <sndfile.h>

// libsndfile's file access routed through an open descriptor, keeping the first
// error the system reported. Some of the library's writers (the MP3 encoder's)
// ignore a failed write, so a full disk would otherwise pass for success.
class DescriptorIo
{
public:
    explicit DescriptorIo (int fileDescriptor) noexcept : descriptor (fileDescriptor) {}

    // For sf_open_virtual, with this object as the user data.
    static SF_VIRTUAL_IO callbacks() noexcept;

    // The errno of the first failed read, write or seek; 0 when none failed.
    int getError() const noexcept { return firstError; }

private:
    void fail (int error) noexcept;

    static sf_count_t length (void* self);
    static sf_count_t seek (sf_count_t offset, int whence, void* self);
    static sf_count_t read (void* data, sf_count_t count, void* self);
    static sf_count_t write (const void* data, sf_count_t count, void* self);
    static sf_count_t tell (void* self);

    int descriptor;
    int firstError = 0;
};
