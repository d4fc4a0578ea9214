// An inform offer: a page of text fetched and shown, with a link the user may
// follow. The page is read into memory and shown, never written, started or
// opened.
#include "agent/Agent.h"
#include "agent/AgentParts.h"
#include "setup/PackageFormat.h"
#include "util/UtilsText.h"

namespace AU {

using namespace AgentProtocol;

// Fetches the inform file only when the descriptor names both the download location and the inform
// file. The page is shown from memory in the window's rich-text dialog, with its texts, font and
// charset taken from the installed descriptor and its size from the published one. The result is
// true only when ShowInformPage reports the page shown.
bool Agent::PerformInform() {
    Descriptors f(store_, PublishedSnapshot(), overrides_);
    Log("PerformAutoInform() - START ");
    bool shown = false;
    if (!f.published.DownloadUrlUpdate().empty() && !f.published.NameOfInformFile().empty()) {
        agentState_ = AgentState::FetchingFile;
        window_.Notify(kNotifyFileFetch, kBegins);
        std::string error;
        Fetched inform;
        const bool ok =
            Fetch(f.published.DownloadUrlUpdate(), f.published.NameOfInformFile(), kInform, error, inform);
        window_.Notify(kNotifyFileFetch, kEnds);
        if (ok) {
            std::string token, text;
            // ReadTokenLine splits the fetched content into token and text; only text reaches the
            // dialog.
            Package::ReadTokenLine(inform.content, token, text);
            StubInformDlg::RichTextBoxArgs a;
            a.owner = window_.Handle();
            a.title = f.installed.Text("s34");
            a.buttonCaption = f.installed.Text("s35");
            a.charset = f.installed.CharSet();
            a.fontSize = f.installed.FontSize();
            a.fontFace = f.installed.FontName();
            a.width = f.published.AutoInformW();
            a.height = f.published.AutoInformH();
            a.link = Utils::Trim(f.published.DownloadUrlInform());
            a.text = text;
            // A link that InformLinkAllowed refuses is logged and dropped, and the page is still
            // shown without it.
            if (!a.link.empty() && !InformLinkAllowed(a.link)) {
                Event("Inform link refused: " + a.link);
                a.link.clear();
            }
            shown = window_.ShowInformPage(a);
            // Only a shown page records the published version as the installed one, in the user's
            // state.
            if (shown) f.installed.SetVersionOriginal(f.published.VersionNew());
        }
    }
    Log(std::string("PerformAutoInform() - END ") + TF(shown));
    return shown;
}

}  // namespace AU
