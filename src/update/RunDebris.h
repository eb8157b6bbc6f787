#pragma once
// What a killed update run can leave behind, and its removal at the start of the next run.
namespace vorn::update {

// Removes the files an earlier, interrupted run left: everything in the staging folder (and the
// folder an archive was being unpacked into), the
// temporary files of the data folder's atomic rewrites (".vorn.json.XXXXXX", ...), and the
// tool merge's scripts in the program folder. Only files of those patterns are touched;
// failures are ignored.
void removeRunDebris();

}  // namespace vorn::update
