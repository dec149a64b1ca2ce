#pragma once

#include <cstdint>
#include <string>

// A tmpfs of a fixed size mounted on a fresh folder, unmounted and removed however
// the test ends. Mounting needs root (CAP_SYS_ADMIN): isMounted() says whether it worked.
class SmallDisk
{
public:
    SmallDisk (const std::string& folder, const std::string& size);
    ~SmallDisk();

    SmallDisk (const SmallDisk&) = delete;
    SmallDisk& operator= (const SmallDisk&) = delete;

    bool isMounted() const noexcept { return mounted; }
    const std::string& getFolder() const noexcept { return folder; }
    const std::string& getMountError() const noexcept { return error; }

    std::uint64_t freeBytes() const;

    // Fills the disk with one file until about `bytes` stay free.
    bool leaveFree (std::uint64_t bytes) const;

private:
    std::string folder, error;
    bool mounted = false;
};
