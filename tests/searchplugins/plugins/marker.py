#VERSION: 1.0
# Leaves the file named by FWH_TEST_MARKER when it searches.

import os


class marker(object):
    url = 'http://marker.example'
    name = 'Marker'

    def search(self, what, cat='all'):
        with open(os.environ['FWH_TEST_MARKER'], 'w') as out:
            out.write(what)
