#include "browser/lean_page.h"

#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace quarn {

bool LeanRequestFilter::refuses(QWebEngineUrlRequestInfo::ResourceType type)
{
    switch (type) {
    // Nothing of these reaches innerText: pictures (analytics pixels among
    // them), fonts, video and audio, the tab icon.
    case QWebEngineUrlRequestInfo::ResourceTypeImage:
    case QWebEngineUrlRequestInfo::ResourceTypeFontResource:
    case QWebEngineUrlRequestInfo::ResourceTypeMedia:
    case QWebEngineUrlRequestInfo::ResourceTypeFavicon:
    // Reports leaving the page: navigator.sendBeacon and <a ping>, and
    // content-security reports.
    case QWebEngineUrlRequestInfo::ResourceTypePing:
    case QWebEngineUrlRequestInfo::ResourceTypeCspReport:
    // Pages and files fetched ahead for a next step that never comes.
    case QWebEngineUrlRequestInfo::ResourceTypePrefetch:
    // Plugins are off; what an <object> or <embed> asks for is not wanted.
    case QWebEngineUrlRequestInfo::ResourceTypeObject:
    case QWebEngineUrlRequestInfo::ResourceTypePluginResource:
        return true;
    default:
        return false;
    }
}

void LeanRequestFilter::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    if (refuses(info.resourceType()))
        info.block(true);
}

void MakeLean(QWebEngineProfile *profile)
{
    profile->setUrlRequestInterceptor(new LeanRequestFilter(profile));
    profile->setSpellCheckEnabled(false);
    MakeLean(profile->settings());
}

void MakeLean(QWebEngineSettings *settings)
{
    using Settings = QWebEngineSettings;
    // Off: what draws, plays or guesses ahead.
    for (const Settings::WebAttribute attribute :
         {Settings::AutoLoadImages, Settings::AutoLoadIconsForPage, Settings::TouchIconsEnabled,
          Settings::PluginsEnabled, Settings::PdfViewerEnabled, Settings::WebGLEnabled,
          Settings::Accelerated2dCanvasEnabled, Settings::DnsPrefetchEnabled, Settings::HyperlinkAuditingEnabled,
          Settings::ScrollAnimatorEnabled, Settings::ScreenCaptureEnabled, Settings::JavascriptCanOpenWindows,
          Settings::FullScreenSupportEnabled, Settings::SpatialNavigationEnabled})
        settings->setAttribute(attribute, false);
    // On: media stays still unless a person starts it, and WebRTC offers no
    // local addresses.
    settings->setAttribute(Settings::PlaybackRequiresUserGesture, true);
    settings->setAttribute(Settings::WebRTCPublicInterfacesOnly, true);
}

} // namespace quarn
