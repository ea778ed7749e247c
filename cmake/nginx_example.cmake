# cmake -DREADME=README.md -DOUTPUT=nginx-fernapp-web.conf -P nginx_example.cmake
# Writes the README's nginx front (its first nginx block, the TLS proxy of
# "Behind a reverse proxy with TLS") as an example file, so that the example
# is the README's text itself.
file(READ "${README}" text)
string(FIND "${text}" "\n```nginx\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${README} holds no nginx block")
endif()
math(EXPR start "${start} + 10")
string(SUBSTRING "${text}" ${start} -1 rest)
string(FIND "${rest}" "\n```" end)
if(end EQUAL -1)
  message(FATAL_ERROR "${README}: the nginx block does not end")
endif()
math(EXPR end "${end} + 1")
string(SUBSTRING "${rest}" 0 ${end} block)
file(WRITE "${OUTPUT}"
  "# nginx in front of fernapp-web with TLS, as the README shows it: in\n"
  "# /etc/nginx/sites-available/, with fernapp-web on its Unix socket and\n"
  "# --trust-proxy unix (as fernapp-web.service starts it) and --allow-host for the\n"
  "# server_name.\n"
  "${block}")
