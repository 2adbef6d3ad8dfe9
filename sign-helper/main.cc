// corvex-sign-helper: signs a PDF with a PKCS #12 certificate file for the desktop program.
//
// Reads one JSON command on standard input:
//   {"action": "sign", "pdfBase64", "certBase64", "password", "reason", "location"}
// and writes one JSON answer on standard output, nothing else:
//   {"success": true|false, "pdfBase64": text|null, "error": text|null}
// A refusal (wrong password, damaged certificate file, unreadable PDF) is an answer with success
// false; the exit status is 0 whenever an answer was written. The password is never printed.

#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "core/signing/document_signing.h"
#include "core/util/base64.h"
#include "core/util/error.h"

namespace {

std::string optionalText(const nlohmann::json& command, const char* key) {
  const auto it = command.find(key);
  if (it == command.end() || it->is_null()) return {};
  if (!it->is_string()) throw corvex::Error(std::string("The command's ") + key + " must be text or null.");
  return it->get<std::string>();
}

std::string requiredText(const nlohmann::json& command, const char* key) {
  const auto it = command.find(key);
  if (it == command.end() || !it->is_string()) throw corvex::Error(std::string("The command has no ") + key + ".");
  return it->get<std::string>();
}

std::vector<uint8_t> decodeField(const nlohmann::json& command, const char* key, const char* what) {
  try {
    return corvex::util::decodeBase64(requiredText(command, key));
  } catch (const corvex::Error& e) {
    throw corvex::Error(std::string("The ") + what + " is not valid Base64: " + e.what());
  }
}

std::string signCommand(const std::string& input) {
  const nlohmann::json command = nlohmann::json::parse(input, nullptr, false);
  if (!command.is_object()) throw corvex::Error("The command is not a JSON object.");
  if (optionalText(command, "action") != "sign") throw corvex::Error("Unknown action: the helper only signs (\"action\": \"sign\").");
  const std::vector<uint8_t> pdf = decodeField(command, "pdfBase64", "PDF");
  const std::vector<uint8_t> certificate = decodeField(command, "certBase64", "certificate file");
  const std::vector<uint8_t> signedPdf =
      corvex::signing::signWithPkcs12(pdf, certificate, requiredText(command, "password"),
                                      {.reason = optionalText(command, "reason"), .location = optionalText(command, "location")});
  return corvex::util::encodeBase64(signedPdf);
}

}  // namespace

int main() {
  const std::string input(std::istreambuf_iterator<char>(std::cin), {});
  nlohmann::ordered_json answer;
  try {
    answer["success"] = true;
    answer["pdfBase64"] = signCommand(input);
    answer["error"] = nullptr;
  } catch (const std::exception& e) {
    answer = nlohmann::ordered_json{{"success", false}, {"pdfBase64", nullptr}, {"error", e.what()}};
  }
  std::cout << answer.dump() << std::endl;
  return 0;
}
