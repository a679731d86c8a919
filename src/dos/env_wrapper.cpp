/*
 * Supplies a combined seek and read for Env, built from its separate Seek and Read, and an
 * EnvWrapper whose methods here hand their arguments unchanged to target_ and return its code as
 * it is. A subclass can thus change one operation and leave the others to the target.
 */
#include "dos/critical_error.h"
#include "dos/env.h"

namespace dos {

// Keeps two results apart: the seek's code goes to *seek_rc, the read's is returned. After a
// failed seek, or when DriveNotReady() holds, no read is tried: the return is kOk and *got stays
// 0.
uint16_t Env::SeekAndRead(Handle handle, int64_t position, void* buffer,
                          uint32_t n, uint32_t* got, uint16_t* seek_rc) {
  *got = 0;
  *seek_rc = Seek(handle, position);
  if (*seek_rc != kOk || DriveNotReady()) return kOk;
  return Read(handle, buffer, n, got);
}

uint16_t EnvWrapper::Create(const std::string& path, Handle* handle,
                            const std::string& model_path, bool private_file) {
  return target_->Create(path, handle, model_path, private_file);
}
uint16_t EnvWrapper::Open(const std::string& path, Access access, bool lock,
                          Handle* handle) {
  return target_->Open(path, access, lock, handle);
}
uint16_t EnvWrapper::Close(Handle handle) { return target_->Close(handle); }
uint16_t EnvWrapper::Delete(const std::string& path) {
  return target_->Delete(path);
}
uint16_t EnvWrapper::Seek(Handle handle, int64_t position) {
  return target_->Seek(handle, position);
}
uint16_t EnvWrapper::Length(Handle handle, int64_t* length) {
  return target_->Length(handle, length);
}
uint16_t EnvWrapper::Read(Handle handle, void* buffer, uint32_t n,
                          uint32_t* got) {
  return target_->Read(handle, buffer, n, got);
}
uint16_t EnvWrapper::Write(Handle handle, const void* buffer, uint32_t n,
                           uint32_t* put) {
  return target_->Write(handle, buffer, n, put);
}
uint16_t EnvWrapper::Duplicate(Handle handle, Handle* duplicate) {
  return target_->Duplicate(handle, duplicate);
}
uint16_t EnvWrapper::Commit(Handle handle) { return target_->Commit(handle); }
uint16_t EnvWrapper::Version() { return target_->Version(); }

}  // namespace dos
