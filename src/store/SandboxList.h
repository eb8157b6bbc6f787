#pragma once
// The operator's list of trusted test machines ("vorn/vorn.sandbox", enciphered).

namespace vorn::store {

// True when vorn/vorn.sandbox carries the fingerprint "HASH_SANDBOX" of the configuration and
// lists this machine's identifier as the first member of one of its objects.
bool isSandboxMachine();

}  // namespace vorn::store
