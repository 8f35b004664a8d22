// Runs before the page script: picks the texts of the server-selection page for the browser's language.
// A record without a text of its own (null) falls back to the English one.
(function () {
    "use strict";

    const records = [
        {
            lang: "af",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "ar",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "as",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "be-by",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "bg-bg",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "bn",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "bn_BD",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "ca",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "ch",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "cs",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "cy",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "da",
            HeaderConnectToServer: "Forbind til server",
            LabelServerHost: "Serveradresse",
            LabelServerHostHelp: null,
            Connect: "Forbind",
            HeaderConnectionFailure: "Forbindelsen mislykkedes",
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "de",
            HeaderConnectToServer: "Mit Server verbinden",
            LabelServerHost: "Serveradresse",
            LabelServerHostHelp: null,
            Connect: "Verbinden",
            HeaderConnectionFailure: "Verbindungsfehler",
            MessageUnableToConnectToServer:
                "Der Server ist gerade nicht erreichbar. Bitte prüfe, ob er läuft, und versuche es erneut.",
            ButtonGotIt: "OK"
        },
        {
            lang: "el",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "en-gb",
            HeaderConnectToServer: "Connect to Server",
            LabelServerHost: "Server Address",
            LabelServerHostHelp: null,
            Connect: "Connect",
            HeaderConnectionFailure: "Connection Failure",
            MessageUnableToConnectToServer:
                "We're unable to connect to the selected server right now. Please ensure it is running and try again.",
            ButtonGotIt: "Got It"
        },
        {
            lang: "en-us",
            HeaderConnectToServer: "Connect to Server",
            LabelServerHost: "Server Address",
            LabelServerHostHelp: null,
            Connect: "Connect",
            HeaderConnectionFailure: "Connection Failure",
            MessageUnableToConnectToServer:
                "We're unable to connect to the selected server right now. Please ensure it is running and try again.",
            ButtonGotIt: "Got It"
        },
        {
            lang: "eo",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "es-ar",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "es-mx",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "es",
            HeaderConnectToServer: "Conectar al servidor",
            LabelServerHost: "Dirección del servidor",
            LabelServerHostHelp: null,
            Connect: "Conectar",
            HeaderConnectionFailure: "Error de conexión",
            MessageUnableToConnectToServer:
                "No se puede conectar con el servidor en este momento. Comprueba que está en marcha e inténtalo de nuevo.",
            ButtonGotIt: "Entendido"
        },
        {
            lang: "es_419",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "es_DO",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "et",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "eu",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "fa",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "fi",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "fil",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "fo",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "fr-ca",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "fr",
            HeaderConnectToServer: "Se connecter au serveur",
            LabelServerHost: "Adresse du serveur",
            LabelServerHostHelp: null,
            Connect: "Se connecter",
            HeaderConnectionFailure: "Échec de la connexion",
            MessageUnableToConnectToServer:
                "Impossible de joindre le serveur pour le moment. Vérifiez qu'il fonctionne et réessayez.",
            ButtonGotIt: "Compris"
        },
        {
            lang: "ga",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "gl",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "gsw",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "gu",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "he",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "hi-in",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "hr",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "hu",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "hy",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "id",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "is-is",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "it",
            HeaderConnectToServer: "Connetti al server",
            LabelServerHost: "Indirizzo del server",
            LabelServerHostHelp: null,
            Connect: "Connetti",
            HeaderConnectionFailure: "Connessione non riuscita",
            MessageUnableToConnectToServer:
                "Impossibile raggiungere il server in questo momento. Verifica che sia in funzione e riprova.",
            ButtonGotIt: "Ho capito"
        },
        {
            lang: "ja",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "jbo",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "ka",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "kab",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "kk",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "kn",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "ko",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "kw",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "ky",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "lt-lt",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "lv",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "mg",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "mk",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "ml",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "mn",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "mr",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "ms",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "mt",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "my",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "nb",
            HeaderConnectToServer: "Koble til server",
            LabelServerHost: "Serveradresse",
            LabelServerHostHelp: null,
            Connect: "Koble til",
            HeaderConnectionFailure: "Tilkoblingen mislyktes",
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "ne",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "nl",
            HeaderConnectToServer: "Verbinden met server",
            LabelServerHost: "Serveradres",
            LabelServerHostHelp: null,
            Connect: "Verbinden",
            HeaderConnectionFailure: "Verbinding mislukt",
            MessageUnableToConnectToServer:
                "De server is nu niet bereikbaar. Controleer of hij draait en probeer het opnieuw.",
            ButtonGotIt: "Begrepen"
        },
        {
            lang: "nn",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "pa",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "pl",
            HeaderConnectToServer: "Połącz z serwerem",
            LabelServerHost: "Adres serwera",
            LabelServerHostHelp: null,
            Connect: "Połącz",
            HeaderConnectionFailure: "Błąd połączenia",
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "pr",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "pt-br",
            HeaderConnectToServer: "Conectar ao servidor",
            LabelServerHost: "Endereço do servidor",
            LabelServerHostHelp: null,
            Connect: "Conectar",
            HeaderConnectionFailure: "Falha na conexão",
            MessageUnableToConnectToServer:
                "Não foi possível conectar ao servidor agora. Verifique se ele está em execução e tente novamente.",
            ButtonGotIt: "Entendi"
        },
        {
            lang: "pt-pt",
            HeaderConnectToServer: "Ligar ao servidor",
            LabelServerHost: "Endereço do servidor",
            LabelServerHostHelp: null,
            Connect: "Ligar",
            HeaderConnectionFailure: "Falha na ligação",
            MessageUnableToConnectToServer:
                "Não é possível ligar ao servidor neste momento. Verifique se está em execução e tente novamente.",
            ButtonGotIt: "Entendido"
        },
        {
            lang: "pt",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "ro",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "ru",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "si",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "sk",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "sl-si",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "so",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "sq",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "sr",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "sv",
            HeaderConnectToServer: "Anslut till server",
            LabelServerHost: "Serveradress",
            LabelServerHostHelp: null,
            Connect: "Anslut",
            HeaderConnectionFailure: "Anslutningen misslyckades",
            MessageUnableToConnectToServer:
                "Det går inte att ansluta till servern just nu. Kontrollera att den körs och försök igen.",
            ButtonGotIt: "Uppfattat"
        },
        {
            lang: "ta",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "te",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "th",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "tr",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "ug",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "uk",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "ur_PK",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "uz",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "vi",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "zh-cn",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "zh-hk",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "zh-tw",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        },
        {
            lang: "zu",
            HeaderConnectToServer: null,
            LabelServerHost: null,
            LabelServerHostHelp: null,
            Connect: null,
            HeaderConnectionFailure: null,
            MessageUnableToConnectToServer: null,
            ButtonGotIt: null
        }
    ];

    const fallback = "en-us";

    function findRecord(code) {
        return records.find((record) => record.lang === code) || null;
    }

    function chooseRecord(navigatorObject) {
        let tag =
            navigatorObject.language ||
            navigatorObject.userLanguage ||
            (navigatorObject.languages && navigatorObject.languages[0]) ||
            fallback;
        tag = String(tag).toLowerCase();
        return findRecord(tag) || findRecord(tag.split("-")[0]) || findRecord(fallback);
    }

    function text(record, key, last) {
        const english = findRecord(fallback);
        return (record && record[key]) || (english && english[key]) || last || null;
    }

    function apply() {
        const record = chooseRecord(window.navigator);
        const heading = document.getElementById("title");
        const address = document.getElementById("address");
        const button = document.getElementById("connect-button");

        const headingText = text(record, "LabelServerHost", "Server Address");
        heading.textContent = headingText;
        heading.setAttribute("data-original-text", headingText);

        const help = text(record, "LabelServerHostHelp");
        if (help) {
            address.placeholder = help;
        }

        const connect = text(record, "Connect", "Connect");
        button.textContent = connect;
        button.setAttribute("data-original-text", connect);

        window.findWebClientTexts = {
            unableToConnect: text(record, "MessageUnableToConnectToServer")
        };
    }

    window.findWebClientLanguage = { records, chooseRecord };
    apply();
})();
