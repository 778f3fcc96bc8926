// What the Drive tells its views while it opens and closes a volume.
#pragma once

#include <cstdint>

enum class ViewHint : uint32_t {
    ResetProgress = 102,     // no argument: colour 0xCC6600, position 0
    SetProgress = 104,       // position on a 0-128 scale
    SetProgressColour = 105, // colour as 0x00BBGGRR
};

// Progress colours sent with SetProgressColour.
constexpr uint32_t kProgressColourLoading = 0x758426;
constexpr uint32_t kProgressColourDone = 0xCC6600;

// A view of the Drive. Registered with Drive::AddObserver; called synchronously on the
// thread that runs the Drive operation.
class DriveObserver {
public:
    virtual ~DriveObserver() = default;
    virtual void OnUpdate(ViewHint hint, uint32_t value) = 0;
};
