"""A small Alpaca client of the tests' own, written from the published standard (Python's
standard library only): device and management calls with transaction ids, ImageBytes read
field by field, discovery datagrams."""

import http.client
import json
import socket
import struct
import time
import urllib.parse

HEADER = struct.Struct("<iiIIiiiiiii")  # the 44-byte ImageBytes metadata, version 1


class Reply:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    @property
    def json(self):
        return json.loads(self.body)


class Client:
    def __init__(self, host, port, client_id=4711, timeout=60):
        self.host, self.port, self.client_id = host, port, client_id
        self.timeout = timeout
        self.transaction = 0

    def request(self, method, path, params=None, headers=None, raw_body=None):
        connection = http.client.HTTPConnection(self.host, self.port, timeout=self.timeout)
        try:
            body = raw_body
            target = path
            all_headers = dict(headers or {})
            if params is not None:
                text = urllib.parse.urlencode(params)
                if method == "GET":
                    target = f"{path}?{text}" if text else path
                else:
                    body = text.encode()
                    all_headers["Content-Type"] = "application/x-www-form-urlencoded"
            connection.request(method, target, body=body, headers=all_headers)
            response = connection.getresponse()
            return Reply(response.status, response.headers, response.read())
        finally:
            connection.close()

    def _params(self, extra):
        self.transaction += 1
        params = {"ClientID": self.client_id, "ClientTransactionID": self.transaction}
        params.update(extra or {})
        return params

    def get(self, device, member, **extra):
        return self.request("GET", f"/api/v1/camera/{device}/{member}", self._params(extra))

    def put(self, device, member, **extra):
        return self.request("PUT", f"/api/v1/camera/{device}/{member}", self._params(extra))

    def value(self, device, member, **extra):
        """The Value of a GET that must succeed."""
        reply = self.get(device, member, **extra)
        body = reply.json
        if reply.status != 200 or body["ErrorNumber"] != 0:
            raise AssertionError(f"{member}: HTTP {reply.status} {body}")
        return body.get("Value")

    def image_bytes(self, device):
        reply = self.request("GET", f"/api/v1/camera/{device}/imagearray", self._params({}),
                             headers={"Accept": "application/imagebytes"})
        return reply, read_header(reply.body)

    def wait(self, condition, timeout, what):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(0.1)
        raise AssertionError(f"{what} not within {timeout} s")


def read_header(data):
    fields = HEADER.unpack_from(data, 0) if len(data) >= HEADER.size else None
    if fields is None:
        return None
    names = ("metadata_version", "error", "client_transaction", "server_transaction",
             "data_start", "image_type", "transmission_type", "rank", "dim1", "dim2", "dim3")
    return dict(zip(names, fields))


def discover(port, address="127.0.0.1", payload=b"alpacadiscovery1", timeout=2.0):
    """The answers to one discovery datagram within `timeout` seconds."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.settimeout(timeout)
        sock.sendto(payload, (address, port))
        answers = []
        try:
            while True:
                data, sender = sock.recvfrom(2048)
                answers.append((data, sender))
                sock.settimeout(0.3)
        except socket.timeout:
            pass
        return answers
