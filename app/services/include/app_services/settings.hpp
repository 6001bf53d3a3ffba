#pragma once
// The maker's settings of the desktop application: where updates and the
// JSON web service live, whose signature an installer must carry, and the
// address feedback e-mails go to.

#include <array>
#include <string_view>

#include <tessiro/product_addresses.hpp>

namespace app_lib::settings {

// https base address of the download server, without a trailing slash.
inline constexpr std::string_view kDownloadBaseAddress = tessiro::addresses::kDownloadBase;

// The signer an installer package's leaf certificate must name, exactly.
inline constexpr std::string_view kExpectedInstallerSigner = "Developer ID Installer: Orvane Labs Ltd (7Q4ZK2M9RX)";

// https base addresses of the JSON web service, without trailing slashes:
// the service host, then the fallback host.
inline constexpr std::array<std::string_view, 2> kServiceHosts = {
    tessiro::addresses::kServiceHost,
    tessiro::addresses::kServiceFallbackHost,
};

// The address "Send Feedback" may write to.
inline constexpr std::string_view kSupportEmailAddress = tessiro::addresses::kSupportEmail;

}  // namespace app_lib::settings
