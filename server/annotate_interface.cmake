# cmake -DINPUT=<xml> -DOUTPUT=<xml> -P annotate_interface.cmake
# Copies the provider interface, adding the Qt type annotations qdbusxml2cpp
# needs for the "ai" outputs of Execute (unless the file already has them).
file(READ "${INPUT}" text)
if(NOT text MATCHES "QtTypeName\\.Out1")
  string(REPLACE "<method name=\"Execute\">"
    "<method name=\"Execute\">\n      <annotation name=\"org.qtproject.QtDBus.QtTypeName.Out1\" value=\"QList&lt;int&gt;\"/>\n      <annotation name=\"org.qtproject.QtDBus.QtTypeName.Out2\" value=\"QList&lt;int&gt;\"/>"
    text "${text}")
endif()
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
