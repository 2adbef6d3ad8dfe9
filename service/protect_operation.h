#pragma once

// The password-protection operation of the core service: a finished PDF encrypted with an open
// password, for outputs the editor assembles after the export (a raster-flattened XFA form).

#include <nlohmann/json.hpp>

#include <string>

#include "service/operations.h"

namespace corvex::service {

// `encrypt`: {pdf: {"$blob": i}, password: non-empty text} → {pdf: {"$blob": 0}}, AES-256
// revision 6 (core/protect/password_protection.h). The password is never echoed in a reply.
struct EncryptArgs {
  nlohmann::json pdf;
  std::string password;
};
void from_json(const nlohmann::json& json, EncryptArgs& args);
Envelope runEncrypt(const EncryptArgs& args, const EnvelopeView& request, JobControl& job);

}  // namespace corvex::service
