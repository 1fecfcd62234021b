// Prints a level live, as a listener of the fleet: listen [nats://USER:PASSWORD@HOST:PORT [DEVICE [KEY]]]
package main

import (
	"context"
	"fmt"
	"log"
	"math"
	"os"
	"os/signal"
	"strconv"
	"syscall"
	"time"

	streams "corvalux/grpc"
	"github.com/nats-io/nats.go"
	"google.golang.org/protobuf/proto"
)

const tooOld = 1.0 // seconds that a message may have spent on its way

var started = time.Now()

// freshness of one origin: what was held up somewhere, or overtaken, is not shown. Clocks of two machines may differ.
type freshness struct {
	origin     string
	sequence   uint64
	difference float64
}

func (f *freshness) takes(headers nats.Header) bool {
	clock, err := strconv.ParseFloat(headers.Get("Corvalux-Clock"), 64)
	sequence, err2 := strconv.ParseUint(headers.Get("Corvalux-Sequence"), 10, 64)
	if err != nil || err2 != nil {
		return false
	}
	if origin := headers.Get("Corvalux-Origin"); origin != f.origin {
		*f = freshness{origin: origin, difference: math.Inf(1)}
	}
	difference := time.Since(started).Seconds() - clock
	f.difference = math.Min(f.difference, difference) // what is above the least was spent in queues
	newer := sequence > f.sequence
	if newer {
		f.sequence = sequence
	}
	return newer && difference-f.difference < tooOld
}

func show(payload []byte, key string) {
	var meter streams.Meter
	if proto.Unmarshal(payload, &meter) != nil {
		return
	}
	for _, entry := range meter.Entries {
		if entry.Key == key {
			fmt.Printf("%.1f\n", entry.Value.GetFloatValue())
		}
	}
}

// options: it reconnects indefinitely, and notices within 6 s that the server is gone.
func options() []nats.Option {
	return []nats.Option{nats.Name("listen"), nats.RetryOnFailedConnect(true), nats.MaxReconnects(-1), nats.IgnoreAuthErrorAbort(),
		nats.ReconnectWait(500 * time.Millisecond), nats.PingInterval(2 * time.Second), nats.MaxPingsOutstanding(2),
		nats.DisconnectErrHandler(func(_ *nats.Conn, err error) { fmt.Fprintf(os.Stderr, "no levels: %v; trying again\n", err) }),
		nats.ErrorHandler(func(_ *nats.Conn, _ *nats.Subscription, err error) { fmt.Fprintf(os.Stderr, "no levels: %v\n", err) })}
}

func main() {
	defaults := []string{"nats://listener@127.0.0.1:4250", "desk", "input/1/peak"}
	words := append(os.Args[1:], defaults[len(os.Args)-1:]...)
	ctx, stop := signal.NotifyContext(context.Background(), os.Interrupt, syscall.SIGTERM)
	defer stop()
	connection, err := nats.Connect(words[0], options()...)
	if err != nil {
		log.Fatal(err)
	}
	defer connection.Close()
	var fresh freshness
	subscription, err := connection.Subscribe("corvalux.v1."+words[1]+".fast", func(message *nats.Msg) {
		if fresh.takes(message.Header) {
			show(message.Data, words[2])
		}
	})
	if err != nil {
		log.Fatal(err)
	}
	subscription.SetPendingLimits(64, 1024*1024) // who falls behind misses the rest, instead of showing what is old
	<-ctx.Done()
}
