/*
 * Turns the agent's command line into an AgentOptions and answers the requests that end the
 * program before the agent starts. parse fills the fields and stops at the first problem, leaving
 * it in error; answer then prints to stderr or stdout and returns the exit status, or -1 so the
 * caller goes on to run the agent. An error is answered before help, and help before version, so a
 * bad command line always wins.
 */
#include "AgentOptions.h"

#include "config/SettingsLocation.h"
#include "core/BuildInfo.h"

#include <QCommandLineParser>
#include <cstdio>

namespace sentinora {
namespace {

// Kept as one object because parse both registers it and reads its value through it.
const QCommandLineOption configOption(QStringLiteral("config"), QString(), QStringLiteral("arquivo"));

} // namespace

AgentOptions AgentOptions::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption(configOption);
    parser.addOption(QCommandLineOption(QStringLiteral("version")));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("help"), QStringLiteral("h")}));
    AgentOptions options;
    // Unknown options and a missing value for --config fail here; the other fields keep their
    // defaults.
    if (!parser.parse(arguments)) {
        options.error = parser.errorText();
        return options;
    }
    // Any positional argument is refused, but only the first is named in the error.
    if (!parser.positionalArguments().isEmpty()) {
        options.error = QStringLiteral("Argumento inesperado: ") + parser.positionalArguments().first();
        return options;
    }
    options.configFile = parser.value(configOption);
    options.showVersion = parser.isSet(QStringLiteral("version"));
    // "help" and "h" are names of one option, so -h sets this too.
    options.showHelp = parser.isSet(QStringLiteral("help"));
    return options;
}

QString AgentOptions::helpText()
{
    return QStringLiteral("Uso: sentinora [--config ARQUIVO]\n"
                          "O agente de manutenção do servidor de banco de dados da loja. Vive na bandeja do\n"
                          "sistema; sem tela (DISPLAY e WAYLAND_DISPLAY vazios) roda sem janela e escreve o\n"
                          "registro de atividades na saída padrão.\n\n"
                          "  --config ARQUIVO  arquivo de configuração (padrão: sentinora.ini ao lado do\n"
                          "                    programa quando existe, senão %1)\n"
                          "  --version         mostra a versão e termina\n"
                          "  --help            mostra esta ajuda e termina\n")
        .arg(SettingsLocation::systemFile());
}

int AgentOptions::answer() const
{
    // Writes the UTF-8 bytes as they are; callers add any final newline themselves.
    const auto print = [](std::FILE* stream, const QString& text) {
        const QByteArray bytes = text.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    };
    if (!error.isEmpty()) {
        print(stderr, error + u'\n' + helpText());
        // Status 2 for a bad command line, with the help after the error text.
        return 2;
    }
    if (showHelp) {
        print(stdout, helpText());
        return 0;
    }
    if (showVersion) {
        print(stdout, QStringLiteral("sentinora ") + buildinfo::version() + u'\n');
        return 0;
    }
    // Nothing was asked for, so the agent runs.
    return -1;
}

} // namespace sentinora
