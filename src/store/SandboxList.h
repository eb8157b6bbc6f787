#pragma once
// The operator's list of trusted test machines ("vorn/vorn.sandbox", enciphered).

namespace vorn::store {

struct Configuration;

// True when vorn/vorn.sandbox carries the fingerprint "HASH_SANDBOX" of the configuration and
// lists this machine's identifier as the first member of one of its objects. Without an argument
// the data folder's configuration is read.
bool isSandboxMachine(const Configuration& configuration);
bool isSandboxMachine();

}  // namespace vorn::store
