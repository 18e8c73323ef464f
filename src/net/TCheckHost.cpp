#include "net/TCheckHost.h"

#include "base/BuiltinSettings.h"

namespace {

QString& BaseUrl()
{
    static QString url;
    return url;
}

} // namespace

QString ServiceBaseUrl()
{
    return BaseUrl();
}

void TCheckHost::Execute()
{
    // Written before the completion handler runs; every reader comes after that handler.
    if (!BaseUrl().isEmpty())
        return;
    QString url = BuiltinSettings::Value(Builtin::ServiceUrl);
    if (!url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    BaseUrl() = url;
}
