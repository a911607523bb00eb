#VERSION: 1.0
class escaped(object):
    url = 'http://escaped.example/?a=1&b=2'
    name = 'A & <B>'
    supported_categories = {'all': '0', 'tv': '1'}

    def search(self, what, cat='all'):
        pass
