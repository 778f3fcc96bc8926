/*
 * Wraps UDisks2 over sd-bus so a device named by its path can be opened, unmounted, mounted,
 * powered off or asked for its mount points. Each public function opens its own system-bus
 * connection, which closes when its BusPtr goes out of scope. FindBlock resolves the path to a
 * block object: it guesses the object's name from sysfs, then accepts it only if the object's
 * DeviceNumber matches. Call then builds and sends the method call. A process-wide Interaction
 * record, guarded by its mutex, decides whether polkit may prompt. ResultOf sorts D-Bus errors
 * into UdisksStatus, which DescribeUdisksResult turns into a sentence.
 */
#include "platform/udisks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

namespace {

constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kBlockInterface = "org.freedesktop.UDisks2.Block";
constexpr const char* kFilesystemInterface = "org.freedesktop.UDisks2.Filesystem";
constexpr const char* kDriveInterface = "org.freedesktop.UDisks2.Drive";
constexpr const char* kBlockObjects = "/org/freedesktop/UDisks2/block_devices/";

// A password prompt waits for a person; a call that may not ask needs no more than UDisks2's
// own work (an unmount flushes the volume).
constexpr uint64_t kInteractiveTimeoutUs = 600ull * 1000 * 1000;
// Both timeouts are in microseconds, as sd_bus_call takes them: 600 s while a person may be typing
// a password, 120 s otherwise.
constexpr uint64_t kTimeoutUs = 120ull * 1000 * 1000;

// Process-wide state shared by SetUdisksInteraction, UdisksInteractionAllowed and PrepareToAsk;
// every field is read and written only while lock is held.
struct Interaction {
    std::mutex lock;
    bool allowed = true;
    std::function<void()> beforeAsking;
    // Set once beforeAsking has run; SetUdisksInteraction clears it, so a newly given hook runs
    // again before the next call that may ask.
    bool prepared = false;
};

// A function-local static is built on first use, with thread-safe initialization, so any thread
// may reach it first.
Interaction& GetInteraction() {
    static Interaction interaction;
    return interaction;
}

// Whether this call may ask; runs the preparation (once) when it may.
bool PrepareToAsk() {
    Interaction& interaction = GetInteraction();
    std::lock_guard<std::mutex> hold(interaction.lock);
    if (!interaction.allowed)
        return false;
    // prepared is set before the hook runs, and the lock stays held while it runs, so a concurrent
    // caller waits for the hook to finish before its own call goes out.
    if (!interaction.prepared && interaction.beforeAsking) {
        interaction.prepared = true;
        interaction.beforeAsking();
    }
    return true;
}

struct BusDeleter {
    // sd_bus_flush_close_unref sends anything still queued, closes the connection and drops the
    // reference, so each function's connection ends when it returns.
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageDeleter {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using BusPtr = std::unique_ptr<sd_bus, BusDeleter>;
using MessagePtr = std::unique_ptr<sd_bus_message, MessageDeleter>;

// Frees an sd_bus_error when it goes away.
struct BusError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~BusError() { sd_bus_error_free(&error); }
};

bool EndsWith(const std::string& text, const char* tail) {
    const size_t length = std::strlen(tail);
    return text.size() >= length && text.compare(text.size() - length, length, tail) == 0;
}

// Turns a failed sd-bus call into a status by its D-Bus error name, then by message text for Busy.
// For example, "org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain" gives NeedsAuthorization,
// and any name under "org.freedesktop.DBus.Error.Spawn." gives NoService. Names that match nothing
// give Failed.
UdisksResult ResultOf(const sd_bus_error& error, int code) {
    UdisksResult result;
    result.errorName = error.name ? error.name : "";
    // When the bus gave no message, the text comes from the call's negative return code: -EACCES
    // gives strerror(EACCES).
    result.message = error.message ? error.message : std::strerror(code < 0 ? -code : code);
    const std::string& name = result.errorName;
    if (name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
        name.rfind("org.freedesktop.DBus.Error.Spawn.", 0) == 0)
        result.status = UdisksStatus::NoService;
    else if (name == "org.freedesktop.DBus.Error.UnknownObject" ||
             name == "org.freedesktop.DBus.Error.UnknownInterface" ||
             name == "org.freedesktop.DBus.Error.UnknownMethod" ||
             name == "org.freedesktop.DBus.Error.UnknownProperty")
        result.status = UdisksStatus::NotFound;
    else if (EndsWith(name, ".Error.NotAuthorizedDismissed") || EndsWith(name, ".Error.Cancelled"))
        result.status = UdisksStatus::Dismissed;
    else if (EndsWith(name, ".Error.NotAuthorizedCanObtain"))
        result.status = UdisksStatus::NeedsAuthorization;
    else if (EndsWith(name, ".Error.NotAuthorized"))
        result.status = UdisksStatus::NotAuthorized;
    else if (EndsWith(name, ".Error.DeviceBusy") ||
             result.message.find("Device or resource busy") != std::string::npos ||
             result.message.find("target is busy") != std::string::npos)
        result.status = UdisksStatus::Busy;
    else if (EndsWith(name, ".Error.NotMounted"))
        result.status = UdisksStatus::NotMounted;
    else if (EndsWith(name, ".Error.AlreadyMounted"))
        result.status = UdisksStatus::AlreadyMounted;
    else
        result.status = UdisksStatus::Failed;
    return result;
}

// For failures found before or outside a D-Bus error; errorName stays empty.
UdisksResult Failure(UdisksStatus status, std::string message) {
    UdisksResult result;
    result.status = status;
    result.message = std::move(message);
    return result;
}

// On failure bus is left as it was; on success the default UdisksResult is Ok.
UdisksResult Connect(BusPtr& bus) {
    sd_bus* raw = nullptr;
    const int code = sd_bus_open_system(&raw);
    if (code < 0)
        return Failure(UdisksStatus::NoBus, std::string("no system bus: ") + std::strerror(-code));
    bus.reset(raw);
    return {};
}

// UDisks2 names a block object after the kernel's name of the device, each byte outside
// [A-Za-z0-9] written as _xx.
std::string EscapeObjectName(const std::string& name) {
    // For example, "sdb1" and "nvme0n1p1" pass through unchanged, while "dm-0" becomes "dm_2d0",
    // since '-' is byte 0x2d.
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out += static_cast<char>(c);
        } else {
            out += '_';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// objectPath is written only on success; every early failure reports NotFound.
UdisksResult FindBlock(sd_bus* bus, const std::string& devicePath, std::string& objectPath) {
    struct stat info {};
    if (::stat(devicePath.c_str(), &info) != 0)
        return Failure(UdisksStatus::NotFound, devicePath + ": " + std::strerror(errno));
    if (!S_ISBLK(info.st_mode))
        return Failure(UdisksStatus::NotFound, devicePath + " is not a block device");
    // /sys/dev/block/MAJ:MIN links to the device's folder, named as the kernel names it.
    const std::string link = "/sys/dev/block/" + std::to_string(major(info.st_rdev)) + ":" +
                             std::to_string(minor(info.st_rdev));
    char target[PATH_MAX];
    // readlink adds no terminating NUL, so one byte of target is kept free for it; a result of 0
    // or -1 fails.
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0)
        return Failure(UdisksStatus::NotFound, link + ": " + std::strerror(errno));
    target[length] = '\0';
    // The link's last component is the kernel name: a target ending in "/block/sdb/sdb1" gives the
    // candidate "/org/freedesktop/UDisks2/block_devices/sdb1".
    const char* slash = std::strrchr(target, '/');
    const std::string candidate = kBlockObjects + EscapeObjectName(slash ? slash + 1 : target);

    // The name is only a guess until the object's device number says it is this device.
    BusError error;
    uint64_t number = 0;
    const int code = sd_bus_get_property_trivial(bus, kService, candidate.c_str(), kBlockInterface,
                                                 "DeviceNumber", &error.error, 't', &number);
    if (code < 0) {
        UdisksResult result = ResultOf(error.error, code);
        // NotFound here usually means UDisks2 has no object by that name; the device path is added
        // so the message says which device.
        if (result.status == UdisksStatus::NotFound)
            result.message = "UDisks2 does not know " + devicePath + " (" + result.message + ")";
        return result;
    }
    if (number != static_cast<uint64_t>(info.st_rdev))
        return Failure(UdisksStatus::NotFound, "UDisks2's " + candidate + " is another device");
    objectPath = candidate;
    return {};
}

// A method call on devicePath's block object (or on the object its Block.Drive names), with
// an options dictionary whose only entries are auth.no_user_interaction and, when flags is
// not negative, "flags". Fills reply on success.
UdisksResult Call(const std::string& devicePath, const char* interface, const char* method,
                  const char* mode, int flags, MessagePtr& reply) {
    // Opens a fresh connection and resolves the block object before anything else, so a missing
    // bus or unknown device fails before PrepareToAsk can run the prompt hook.
    BusPtr bus;
    UdisksResult result = Connect(bus);
    if (!result.Ok())
        return result;
    std::string object;
    result = FindBlock(bus.get(), devicePath, object);
    if (!result.Ok())
        return result;
    // Drive methods live on a separate object, so the block's Drive property is read and the call
    // goes there instead.
    if (std::strcmp(interface, kDriveInterface) == 0) {
        BusError error;
        sd_bus_message* raw = nullptr;
        int code = sd_bus_get_property(bus.get(), kService, object.c_str(), kBlockInterface,
                                       "Drive", &error.error, &raw, "o");
        if (code < 0)
            return ResultOf(error.error, code);
        MessagePtr property(raw);
        const char* drive = nullptr;
        code = sd_bus_message_read(property.get(), "o", &drive);
        if (code < 0 || !drive)
            return Failure(UdisksStatus::Failed, std::strerror(code < 0 ? -code : EIO));
        object = drive;
        // A block without a drive reports "/", the empty object path of D-Bus.
        if (object == "/")
            return Failure(UdisksStatus::NotFound, devicePath + " belongs to no drive");
    }

    // Decided before the message is built, so the hook (such as starting a password agent) has run
    // before the call is sent.
    const bool mayAsk = PrepareToAsk();
    sd_bus_message* raw = nullptr;
    int code = sd_bus_message_new_method_call(bus.get(), &raw, kService, object.c_str(), interface,
                                              method);
    if (code < 0)
        return Failure(UdisksStatus::Failed, std::strerror(-code));
    MessagePtr call(raw);
    // OpenDevice takes a mode string before its options; Unmount, Mount and PowerOff pass nullptr
    // and send only the dictionary.
    if (mode)
        code = sd_bus_message_append(call.get(), "s", mode);
    if (code >= 0)
        code = sd_bus_message_open_container(call.get(), 'a', "{sv}");
    if (code >= 0)
        code = sd_bus_message_append(call.get(), "{sv}", "auth.no_user_interaction", "b",
                                     mayAsk ? 0 : 1);
    // flags of -1 leaves the entry out; UdisksOpenDevice always passes O_EXCL or 0, so it always
    // sends one.
    if (code >= 0 && flags >= 0)
        code = sd_bus_message_append(call.get(), "{sv}", "flags", "i", flags);
    if (code >= 0)
        code = sd_bus_message_close_container(call.get());
    if (code >= 0)
        code = sd_bus_message_set_allow_interactive_authorization(call.get(), mayAsk);
    if (code < 0)
        return Failure(UdisksStatus::Failed, std::strerror(-code));

    BusError error;
    sd_bus_message* answer = nullptr;
    code = sd_bus_call(bus.get(), call.get(), mayAsk ? kInteractiveTimeoutUs : kTimeoutUs,
                       &error.error, &answer);
    if (code < 0)
        return ResultOf(error.error, code);
    // reply takes ownership of the answer only on success; on any failure it is left untouched.
    reply.reset(answer);
    return {};
}

} // namespace

// Every status has a case; Failed breaks out of the switch to the generic text below, which
// carries UdisksStatus's own message.
std::string DescribeUdisksResult(const UdisksResult& result) {
    switch (result.status) {
    case UdisksStatus::Ok:
        return "Done.";
    case UdisksStatus::NoBus:
        return "There is no system bus, so UDisks2 cannot be asked.";
    case UdisksStatus::NoService:
        return "UDisks2 is not running on the system bus.";
    case UdisksStatus::NotFound:
        return "UDisks2 does not manage this device (" + result.message + ").";
    case UdisksStatus::NotAuthorized:
        return "UDisks2 refused: the system's policy (polkit) does not allow this user to do "
               "it.";
    case UdisksStatus::NeedsAuthorization:
        return "UDisks2 refused: the system's policy (polkit) wants a password, and no prompt "
               "was allowed.";
    case UdisksStatus::Dismissed:
        return "UDisks2 refused: the password prompt was dismissed.";
    case UdisksStatus::Busy:
        return "The device is busy: " + result.message;
    case UdisksStatus::NotMounted:
        return "It is not mounted.";
    case UdisksStatus::AlreadyMounted:
        return "It is already mounted.";
    case UdisksStatus::Failed:
        break;
    }
    return "UDisks2 failed: " + result.message;
}

// With allowed false the hook is stored but never run, because PrepareToAsk returns before
// reaching it.
void SetUdisksInteraction(bool allowed, std::function<void()> beforeAsking) {
    Interaction& interaction = GetInteraction();
    std::lock_guard<std::mutex> hold(interaction.lock);
    interaction.allowed = allowed;
    interaction.beforeAsking = std::move(beforeAsking);
    interaction.prepared = false;
}

bool UdisksInteractionAllowed() {
    Interaction& interaction = GetInteraction();
    std::lock_guard<std::mutex> hold(interaction.lock);
    return interaction.allowed;
}

// A separate connection just for the lookup; objectPath is written only on success.
UdisksResult FindUdisksBlock(const std::string& devicePath, std::string& objectPath) {
    BusPtr bus;
    UdisksResult result = Connect(bus);
    return result.Ok() ? FindBlock(bus.get(), devicePath, objectPath) : result;
}

UdisksResult UdisksOpenDevice(const std::string& devicePath, bool readWrite, bool exclusive,
                              int& fd) {
    fd = -1;
    MessagePtr reply;
    // The "flags" entry carries O_EXCL for an exclusive open, or 0 otherwise.
    UdisksResult result = Call(devicePath, kBlockInterface, "OpenDevice", readWrite ? "rw" : "r",
                               exclusive ? O_EXCL : 0, reply);
    if (!result.Ok())
        return result;
    int received = -1;
    int code = sd_bus_message_read(reply.get(), "h", &received);
    if (code < 0)
        return Failure(UdisksStatus::Failed, std::strerror(-code));
    // The message owns the descriptor it carries: keep a copy of our own.
    fd = fcntl(received, F_DUPFD_CLOEXEC, 3);
    if (fd < 0)
        return Failure(UdisksStatus::Failed, std::strerror(errno));
    return {};
}

UdisksResult UdisksUnmount(const std::string& devicePath) {
    MessagePtr reply;
    return Call(devicePath, kFilesystemInterface, "Unmount", nullptr, -1, reply);
}

UdisksResult UdisksMount(const std::string& devicePath, std::string& mountPoint) {
    MessagePtr reply;
    UdisksResult result = Call(devicePath, kFilesystemInterface, "Mount", nullptr, -1, reply);
    if (!result.Ok())
        return result;
    const char* where = nullptr;
    // Mount replies with the mount path as a single string.
    const int code = sd_bus_message_read(reply.get(), "s", &where);
    if (code < 0)
        return Failure(UdisksStatus::Failed, std::strerror(-code));
    mountPoint = where ? where : "";
    return {};
}

UdisksResult UdisksPowerOff(const std::string& devicePath) {
    MessagePtr reply;
    return Call(devicePath, kDriveInterface, "PowerOff", nullptr, -1, reply);
}

// Reads a property without calling a method, so no PrepareToAsk and no prompt; when the device is
// resolved, points holds exactly what UDisks2 listed.
UdisksResult UdisksMountPoints(const std::string& devicePath, std::vector<std::string>& points) {
    points.clear();
    BusPtr bus;
    UdisksResult result = Connect(bus);
    std::string object;
    if (result.Ok())
        result = FindBlock(bus.get(), devicePath, object);
    if (!result.Ok())
        return result;
    BusError error;
    sd_bus_message* raw = nullptr;
    int code = sd_bus_get_property(bus.get(), kService, object.c_str(), kFilesystemInterface,
                                   "MountPoints", &error.error, &raw, "aay");
    // A block object with no filesystem interface fails here, and ResultOf maps UnknownInterface
    // or UnknownProperty to NotFound.
    if (code < 0)
        return ResultOf(error.error, code);
    MessagePtr reply(raw);
    // enter_container returns a positive value on success, which starts the loop; read_array
    // returns 0 once the array's elements are used up.
    code = sd_bus_message_enter_container(reply.get(), 'a', "ay");
    while (code > 0) {
        const void* bytes = nullptr;
        size_t size = 0;
        code = sd_bus_message_read_array(reply.get(), 'y', &bytes, &size);
        if (code <= 0)
            break;
        // Each mount point is a NUL-terminated byte string.
        std::string point(static_cast<const char*>(bytes), size);
        // For example, the bytes "/media/u/STICK" plus one NUL (size 15) become "/media/u/STICK".
        while (!point.empty() && point.back() == '\0')
            point.pop_back();
        points.push_back(point);
    }
    if (code < 0)
        return Failure(UdisksStatus::Failed, std::strerror(-code));
    return {};
}
