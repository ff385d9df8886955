// The handler names under which the two halves of a session answer each other on the transport,
// and the commands each half accepts. The client half speaks as "ClApp" and "ClSession", the server
// half as "SrvApp" and "SrvSession"; the session variables' records are "ClGlobalVars" and
// "SrvGlobalVars".
#pragma once

#include <cstdint>

namespace qx::session_protocol {

inline constexpr char kClientApp[] = "ClApp";
inline constexpr char kServerApp[] = "SrvApp";
inline constexpr char kClientSession[] = "ClSession";
inline constexpr char kServerSession[] = "SrvSession";
inline constexpr char kClientVars[] = "ClGlobalVars";
inline constexpr char kServerVars[] = "SrvGlobalVars";

// "SrvApp": a post with a client's error snapshot in parameter 1.
inline constexpr int32_t kSrvAppErrorSnapshot = 2;
// "SrvApp": a call answered with the server's date and time in result field 1.
inline constexpr int32_t kSrvAppTime = 3;
// "SrvSession": a post with a new setting's identifier in parameter 1.
inline constexpr int32_t kSrvSessionNewSetting = 3;

}  // namespace qx::session_protocol
