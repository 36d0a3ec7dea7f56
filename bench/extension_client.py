"""A client of the program's extension API for the benches that run the whole program."""
import sys
import time
import urllib.error
import urllib.request

API = "http://127.0.0.1:41920"


def call(origin, method, path, body=None):
    """One request: (status, seconds, the first 200 characters of the answer); status 0 when there was
    no answer (refused, reset or timed out)."""
    request = urllib.request.Request(API + path, data=body, method=method,
                                     headers={"Origin": origin, "Content-Type": "application/json"})
    start = time.monotonic()
    try:
        with urllib.request.urlopen(request, timeout=300) as answer:
            text = answer.read()
            status = answer.status
    except urllib.error.HTTPError as e:
        text, status = e.read(), e.code
    except Exception as e:
        text, status = str(e).encode(), 0
    return status, time.monotonic() - start, text[:200].decode(errors="replace")


def wait_for_api(origin):
    """Waits for the program's start, up to a minute."""
    for _ in range(600):
        if call(origin, "GET", "/health")[0] == 200:
            return
        time.sleep(0.1)
    sys.exit("the extension API did not answer")
