# The Mode, Account, Subscription and Contact pages' models and the sample question's anchor.

# The support address of the Contact page's "Email" link. The default is a placeholder of the
# right shape; release builds set the real address.
set(QUORVEL_SUPPORT_EMAIL "support@quorvel.invalid" CACHE STRING
    "E-mail address of Quorvel's customer support (the Contact page's mailto: link)")
if(NOT QUORVEL_SUPPORT_EMAIL MATCHES "^[A-Za-z0-9._+-]+@[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$")
    message(FATAL_ERROR "QUORVEL_SUPPORT_EMAIL must be a plain address such as support@example.com, "
                        "got \"${QUORVEL_SUPPORT_EMAIL}\"")
endif()

target_sources(quorvel_core PRIVATE
    settings/ShortDate.h settings/ShortDate.cpp
    settings/SettingsPages.h settings/SettingsPages.cpp
    settings/FollowModel.h
    settings/TavixAccountPageModel.h settings/TavixAccountPageModel.cpp
    settings/TavixSubscriptionPageModel.h settings/TavixSubscriptionPageModel.cpp
    settings/TavixContactPageModel.h settings/TavixContactPageModel.cpp
    settings/TavixModePageModel.h settings/TavixModePageModel.cpp
    settings/TavixSampleQuestionAnchor.h settings/TavixSampleQuestionAnchor.cpp
)
set_property(SOURCE settings/TavixContactPageModel.cpp TARGET_DIRECTORY quorvel_core APPEND PROPERTY
    COMPILE_DEFINITIONS "QUORVEL_SUPPORT_EMAIL=\"${QUORVEL_SUPPORT_EMAIL}\"")
