# The product's addresses (web site, support e-mail, download server, web
# service) come from common/product-addresses.json, which the page reads too.
# This sets TSR_PRODUCT_SITE, TSR_SUPPORT_EMAIL, TSR_DOWNLOAD_BASE and
# TSR_SERVICE_HOST / TSR_SERVICE_FALLBACK_HOST, and makes the interface target
# tessiro_product_addresses whose header <tessiro/product_addresses.hpp>
# carries the same values for C++.
set(TSR_PRODUCT_ADDRESSES_FILE "${PROJECT_SOURCE_DIR}/common/product-addresses.json")
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${TSR_PRODUCT_ADDRESSES_FILE}")
file(READ "${TSR_PRODUCT_ADDRESSES_FILE}" tsr_addresses_json)
string(JSON TSR_PRODUCT_SITE GET "${tsr_addresses_json}" productSite)
string(JSON TSR_SUPPORT_EMAIL GET "${tsr_addresses_json}" supportEmail)
string(JSON TSR_DOWNLOAD_BASE GET "${tsr_addresses_json}" downloadBase)
string(JSON TSR_SERVICE_HOST GET "${tsr_addresses_json}" serviceHosts 0)
string(JSON TSR_SERVICE_FALLBACK_HOST GET "${tsr_addresses_json}" serviceHosts 1)
foreach(address IN ITEMS TSR_PRODUCT_SITE TSR_DOWNLOAD_BASE TSR_SERVICE_HOST TSR_SERVICE_FALLBACK_HOST)
  if(NOT "${${address}}" MATCHES "^https://[^/\"\\\\]+(/[^\"\\\\]*[^/\"\\\\])?$")
    message(FATAL_ERROR "${TSR_PRODUCT_ADDRESSES_FILE}: ${address} must be an https address without a trailing slash")
  endif()
endforeach()
if(NOT TSR_SUPPORT_EMAIL MATCHES "^[^@\"\\\\ ]+@[^@\"\\\\ ]+$")
  message(FATAL_ERROR "${TSR_PRODUCT_ADDRESSES_FILE}: supportEmail is not an address")
endif()

set(tsr_addresses_dir "${PROJECT_BINARY_DIR}/generated/product_addresses")
configure_file("${CMAKE_CURRENT_LIST_DIR}/product_addresses.hpp.in"
               "${tsr_addresses_dir}/tessiro/product_addresses.hpp" @ONLY)
add_library(tessiro_product_addresses INTERFACE)
target_include_directories(tessiro_product_addresses INTERFACE "${tsr_addresses_dir}")
