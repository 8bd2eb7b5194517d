#include "Appearance.h"

#include "Theme.h"

namespace Appearance {

QPalette dark()
{
    QPalette palette(Theme::button(), Theme::bg());
    palette.setColor(QPalette::Window, Theme::panel());
    palette.setColor(QPalette::WindowText, Theme::text());
    palette.setColor(QPalette::Base, Theme::bg());
    palette.setColor(QPalette::AlternateBase, Theme::panel2());
    palette.setColor(QPalette::Text, Theme::text());
    palette.setColor(QPalette::Button, Theme::button());
    palette.setColor(QPalette::ButtonText, Theme::text());
    palette.setColor(QPalette::BrightText, Theme::activeText());
    palette.setColor(QPalette::Highlight, Theme::accent());
    palette.setColor(QPalette::HighlightedText, Theme::activeText());
    palette.setColor(QPalette::ToolTipBase, Theme::panel2());
    palette.setColor(QPalette::ToolTipText, Theme::text());
    palette.setColor(QPalette::PlaceholderText, Theme::faint());
    palette.setColor(QPalette::Link, Theme::accent());
    for (const QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        palette.setColor(QPalette::Disabled, role, Theme::faint());
    return palette;
}

} // namespace Appearance
