#pragma once
// The read end of the cancel's self-pipe (platform/WaitCancel.h), which the
// socket waits poll beside their sockets; -1 when it could not be made (the
// waits then look at the flag every kCancelSliceMs).
namespace platform {

int WaitCancelHandle() noexcept;
inline constexpr int kCancelSliceMs = 100;

}  // namespace platform
