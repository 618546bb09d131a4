// An archive Velmor talks to: a DICOMweb service (QIDO-RS, WADO-RS, STOW-RS
// under one base URL) or a DIMSE peer (C-ECHO, C-FIND, C-GET, C-MOVE,
// C-STORE), as the servers list keeps it or as an address names it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class ServerProtocol { dicomweb, dimse };

struct Server {
    std::string name; // as the user named it; the address when given as one
    ServerProtocol protocol = ServerProtocol::dicomweb;

    // DICOMweb: the base URL the services hang under (no trailing slash),
    // with Basic credentials or a bearer token when the service needs them.
    std::string base_url;
    std::string user;
    std::string password;
    std::string token;
    bool allow_self_signed = false; // TLS: accept a certificate no authority signed

    // DIMSE
    std::string host;
    uint16_t port = 104;
    std::string called_ae;
    std::string calling_ae = "VELMOR";
    // The port of the storage service Velmor runs for a C-MOVE; 0 = any free one.
    uint16_t move_port = 0;
    // Retrieve with C-MOVE even when the server offers C-GET.
    bool prefer_move = false;

    int timeout_seconds = 30; // for connecting and for each wait on the server
};

// A server named by an address: "http://host:port/path" or "https://..."
// (user:password@ allowed in it), or "dimse://CALLED_AE@host:port" (port
// 104 when left out; "dimse://CALLING:CALLED@host:port" names both titles).
// False with `error` set when the address is none of these.
bool server_from_address(std::string_view address, Server& server, std::string& error);

// The server as one line for messages: its name, then where it is.
std::string server_label(const Server& server);
