# Settings fixed when Penmoor is built: the passcode a passcode reset sets, the
# support address, the cloud container name and the web addresses the program
# links to. Addresses are empty by default; an empty one turns its link off.
#
#   cmake -DPENMOOR_SUPPORT_ADDRESS=help@example.org -DPENMOOR_HELP_URL=https://example.org/help ...
#
# penmoor_build_settings_source() checks every value and writes the C++ file
# that BuildSettings (src/core) reads them from.

set(PENMOOR_RESET_PASSCODE "5281" CACHE STRING "Passcode a passcode reset sets (four decimal digits)")
set(PENMOOR_SUPPORT_ADDRESS "" CACHE STRING "E-mail address problem reports and feedback go to")
set(PENMOOR_CLOUD_CONTAINER "" CACHE STRING "Name of the application's cloud container")

# Cache variable, C++ name, description.
set(PENMOOR_BUILD_SETTING_ADDRESSES
  PENMOOR_KNOWN_ISSUES_URL knownIssuesURL "Page listing known issues"
  PENMOOR_DOWNLOAD_URL downloadPageURL "Page to download the release version from"
  PENMOOR_HELP_URL helpURL "Help page"
  PENMOOR_ISSUE_TRACKER_URL issueTrackerURL "Issue tracker"
  PENMOOR_FEEDBACK_FORM_URL feedbackFormURL "Feedback form"
  PENMOOR_PRODUCT_PAGE_URL productPageURL "Product page"
  PENMOOR_WEBSITE_URL websiteURL "Web site of Penmoor's makers"
  PENMOOR_TERMS_URL termsURL "Terms and conditions"
  PENMOOR_PRIVACY_URL privacyURL "Privacy policy"
  PENMOOR_BETA_PROGRAMME_URL betaProgrammeURL "Page of the beta programme")

set(_penmoor_bs_list ${PENMOOR_BUILD_SETTING_ADDRESSES})
while(_penmoor_bs_list)
  list(POP_FRONT _penmoor_bs_list variable name description)
  set(${variable} "" CACHE STRING "${description} (http or https address, empty for none)")
endwhile()
unset(_penmoor_bs_list)

# Fails the configuration with a message naming the first value that is wrong.
function(penmoor_check_build_settings)
  if(NOT PENMOOR_RESET_PASSCODE MATCHES "^[0-9][0-9][0-9][0-9]$")
    message(FATAL_ERROR
      "PENMOOR_RESET_PASSCODE must be four decimal digits, not \"${PENMOOR_RESET_PASSCODE}\".")
  endif()
  # One mailbox: a plain address, without a display name or a second address.
  if(NOT PENMOOR_SUPPORT_ADDRESS STREQUAL ""
     AND NOT PENMOOR_SUPPORT_ADDRESS MATCHES "^[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*$")
    message(FATAL_ERROR
      "PENMOOR_SUPPORT_ADDRESS must be one e-mail address (name@example.org), not \"${PENMOOR_SUPPORT_ADDRESS}\".")
  endif()
  if(PENMOOR_CLOUD_CONTAINER MATCHES "[\n\r\t]")
    message(FATAL_ERROR "PENMOOR_CLOUD_CONTAINER must be one line.")
  endif()
  set(list ${PENMOOR_BUILD_SETTING_ADDRESSES})
  while(list)
    list(POP_FRONT list variable name description)
    set(value "${${variable}}")
    # A host, an optional port, then only characters an address may carry.
    if(NOT value STREQUAL ""
       AND NOT value MATCHES "^[hH][tT][tT][pP][sS]?://[A-Za-z0-9.-]+(:[0-9]+)?([/?#][-A-Za-z0-9._~:/?#@!$&'()*+,;=%]*)?$")
      message(FATAL_ERROR
        "${variable} must be an http or https address, not \"${value}\".")
    endif()
  endwhile()
endfunction()

# Checks the settings and writes them as C++ into <output>.
function(penmoor_build_settings_source output)
  penmoor_check_build_settings()
  set(addresses "")
  set(list ${PENMOOR_BUILD_SETTING_ADDRESSES})
  while(list)
    list(POP_FRONT list variable name description)
    string(APPEND addresses "    values.${name} = QUrl(QString::fromUtf8(R\"penmoor(${${variable}})penmoor\"));\n")
  endwhile()
  set(content
"// Written by cmake/BuildSettings.cmake from the cache variables PENMOOR_*.
BuildSettings::Values configuredBuildSettings() {
    BuildSettings::Values values;
    values.resetPasscode = QString::fromUtf8(R\"penmoor(${PENMOOR_RESET_PASSCODE})penmoor\");
    values.supportAddress = QString::fromUtf8(R\"penmoor(${PENMOOR_SUPPORT_ADDRESS})penmoor\");
    values.cloudContainerName = QString::fromUtf8(R\"penmoor(${PENMOOR_CLOUD_CONTAINER})penmoor\");
${addresses}    return values;
}
")
  # Left alone when unchanged, so that a new configure rebuilds nothing.
  set(old "")
  if(EXISTS ${output})
    file(READ ${output} old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE ${output} "${content}")
  endif()
endfunction()
