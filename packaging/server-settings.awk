# Writes the packaged reward server's settings from the game's content/settings.toml: the
# request-integrity proof constants of [reward] (the server and the game must hold the same
# values) and the whole [server] table; the game's other tables are left out.
#   awk -f server-settings.awk content/settings.toml > settings.toml
BEGIN {
    print "# Settings of the Busline reward server (busline-server(8)), read by busline-server.service."
    print "# A conffile: an upgrade of the package keeps your changes. Restart the service after an edit."
    print "# The [reward] constants must equal those of the game's build, or every request the game"
    print "# sends is refused."
}
/^\[/ {
    table = $0
    pending = ""
    if (table == "[reward]" || table == "[server]") print "\n" table
    next
}
table == "[reward]" {
    # Only the proof constants and the comments right above them.
    if ($0 ~ /^#/) { pending = pending $0 "\n"; next }
    if ($0 ~ /^(sepo|seti)_[a-z_]+ *=/) { printf "%s%s\n", pending, $0 }
    pending = ""
    next
}
table == "[server]" {
    if ($0 ~ /^token_secret_file *=/) {
        print "# A relative path is in the database's folder: /var/lib/busline-server/token.key, which"
        print "# the package makes (32 random bytes, readable by the busline-server user only) on its first"
        print "# install. Every instance of one service must read the same key."
    }
    if ($0 != "") print
}
