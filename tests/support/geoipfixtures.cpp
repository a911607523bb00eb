/*
 * Builds a GeoIP database for tests by running an embedded Perl script and returns the bytes of
 * the file it wrote. An empty result means failure; the reason then goes to error if the caller
 * passed one, and on success error is left untouched. Perl and its MaxMind::DB::Writer module must
 * be installed.
 */
#include "geoipfixtures.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace
{
    // out, build epoch, type, then network and code pairs
    const char WRITER_SCRIPT[] = R"PERL(
use strict;
use warnings;
use MaxMind::DB::Writer::Tree;

my ($out, $epoch, $type, @networks) = @ARGV;
my %types = (country => 'map', iso_code => 'utf8_string');
my $tree = MaxMind::DB::Writer::Tree->new(
    ip_version => 6,
    record_size => 24,
    database_type => $type,
    languages => ['en'],
    description => { en => 'Test fixture' },
    alias_ipv6_to_ipv4 => 1,
    remove_reserved_networks => 0,
    map_key_type_callback => sub { $types{ $_[0] } },
);
$tree->_set_build_epoch($epoch);
while (my ($network, $code) = splice(@networks, 0, 2)) {
    $tree->insert_network($network, { country => { iso_code => $code } });
}
open my $fh, '>:raw', $out or die "cannot write $out: $!";
$tree->write_tree($fh);
close $fh;
)PERL";
}

QByteArray GeoIPFixtures::write(const QString &path, const qint64 buildEpoch, const Networks &networks
    , const QString &type, QString *error)
{
    QTemporaryDir scriptDir;
    const QString script = scriptDir.filePath(QStringLiteral("writer.pl"));
    QFile scriptFile {script};
    if (!scriptFile.open(QIODevice::WriteOnly) || (scriptFile.write(WRITER_SCRIPT) < 0))
    {
        if (error)
            *error = scriptFile.errorString();
        return {};
    }
    // Closing flushes the buffered script to disk before perl reads it.
    scriptFile.close();

    // The order has to match the script's @ARGV. Each network adds two arguments, its range and
    // its code, which the script takes off again in pairs, so two networks make four.
    QStringList args {script, path, QString::number(buildEpoch), type};
    for (const auto &network : networks)
        args << network.first << network.second;

    QProcess perl;
    // Merging puts perl's error messages into what readAll() returns for the error text below.
    perl.setProcessChannelMode(QProcess::MergedChannels);
    perl.start(QStringLiteral("perl"), args);
    // If perl can't be started at all, the wait fails too; there is no output then, and
    // errorString() supplies the reason.
    if (!perl.waitForFinished(60000) || (perl.exitStatus() != QProcess::NormalExit) || (perl.exitCode() != 0))
    {
        if (error)
            *error = QString::fromLocal8Bit(perl.readAll()) + perl.errorString();
        return {};
    }

    QFile file {path};
    if (!file.open(QIODevice::ReadOnly))
    {
        if (error)
            *error = file.errorString();
        return {};
    }
    return file.readAll();
}
