// The confinement of the proxy-script helper (internal).
#pragma once

namespace net::detail {

// Confines the calling process, and every thread it has, to what evaluating a
// loaded proxy script needs: no new privileges, and a system-call filter that
// refuses (EPERM) new programs and processes, files opened for anything but
// reading, file-system changes, sockets other than the datagram ones of name
// look-ups, signals to other processes, ioctl (FIONREAD aside), tracing,
// mounts and namespaces, and raising a limit. Reading files (the resolver's
// /etc/hosts, /etc/resolv.conf, nsswitch modules) and the name server's UDP
// stay open. False when the kernel would not take the filter: the caller must
// not go on.
bool ConfineToScriptEvaluation();

}  // namespace net::detail
