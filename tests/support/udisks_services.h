// The desktop's disk services (system bus, udevd, polkitd, udisksd) for the UDisks2 tests,
// started by tests/support/udisks_services.sh where none run, with three users made for the
// run: one that polkit lets do everything with UDisks2, one it refuses, one it would ask for
// a password. Everything started or made is stopped or removed when the object goes away.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "support/fat_image.h"

class UdisksServices {
public:
    UdisksServices();
    ~UdisksServices();
    UdisksServices(const UdisksServices&) = delete;
    UdisksServices& operator=(const UdisksServices&) = delete;

    bool running = false;
    std::string reason; // why not, when not running
    std::string allowedUser, deniedUser, askingUser;

private:
    std::string state;
};

// Services of the whole test program, started on first use.
UdisksServices& SharedUdisksServices();

// Runs argv as user (runuser) with stdin from /dev/null, HOME and XDG_STATE_HOME in a folder
// of its own, and extra "NAME=value" settings.
CommandResult RunAsUser(const std::string& user, const std::vector<std::string>& argv,
                        const std::vector<std::string>& environment = {});

// Runs work in a child process that has become user (its groups dropped) and gives back the
// text work returned, or "child failed: ..." when the child could not run it.
std::string InProcessAs(const std::string& user, const std::function<std::string()>& work);

// Waits (up to 5 s) until UDisks2 has an object for the block device, as it does once udev has
// told it of a new loop device. False when it never came.
bool WaitForUdisksObject(const std::string& devicePath);
